// smfdump: lists what Standard MIDI Files hold, as a readable listing, as
// JSON Lines or as a summary, all through the library's readers.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <notaflux/names.h>
#include <notaflux/smfmergedreader.h>
#include <notaflux/smfreader.h>

#include "cli.h"
#include "dumpreader.h"
#include "textout.h"

namespace {

const char usage[] =
    "usage: smfdump [options] FILE...\n"
    "Lists the contents of Standard MIDI Files.\n"
    "  --merged           all tracks in one time-ordered stream, each event with its track\n"
    "  --json             JSON Lines: a header object, then one object per track and event\n"
    "  --info             a summary: format, tracks, division, duration, events and notes\n"
    "                     per track and channel, tempo changes, programs\n"
    "  --raw CLASS,...    deliver these classes as raw events: note, polyaftertouch,\n"
    "                     control, program, aftertouch, pitchbend, system, all\n"
    "  --plain CLASS,...  leave these undecoded: control, meta, sysex, all\n"
    "  --help             this text\n"
    "Channels are counted 1..16 in the listing and the summary, 0..15 in JSON.\n"
    "Exit status: 0 when every file was read, 1 when any failed, 2 for a usage error.\n";

// Bytes of a payload shown in the listing; JSON always carries all of them.
constexpr int32_t listedbytes = 32;

long fieldvalue(const Event& e, const char* key, long otherwise) {
  for (int i = 0; i < e.nfields; ++i)
    if (std::strcmp(e.fields[i].key, key) == 0) return e.fields[i].value;
  return otherwise;
}

bool isnote(const Event& e) {
  if (std::strcmp(e.name, "noteon") == 0) return true;
  // a raw note-on with a velocity
  return std::strcmp(e.name, "event") == 0 && (fieldvalue(e, "status", 0) & 0xF0) == 0x90 && e.length >= 2 &&
         e.data != nullptr && e.data[1] != 0;
}

// The channel of a channel message, decoded or raw; -1 for the others.
int16_t messagechannel(const Event& e) {
  if (e.channel >= 0) return e.channel;
  if (std::strcmp(e.name, "event") == 0) {
    long status = fieldvalue(e, "status", 0);
    if (status >= 0x80 && status < 0xF0) return static_cast<int16_t>(status & 15);
  }
  return -1;
}

// "123.456": the time in milliseconds to the microsecond.
Line& millis(Line& line, const Stamp& at, int width = 0) {
  return line.millis(at.micros / 1000, static_cast<uint32_t>(at.micros % 1000), width);
}

void bpm(Line& line, long msperbeat) {
  if (msperbeat <= 0) {
    line.put("- bpm");
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f bpm", 60000000.0 / static_cast<double>(msperbeat));
  line.put(text);
}

// Reads the part of a file that an event left there, piece by piece. The
// reader repositions its own reads, so the file position may move.
class FileRange {
public:
  FileRange(FILE* file, int32_t pos, int32_t length) : file_(file), left_(length > 0 ? length : 0) {
    if (file_ == nullptr || std::fseek(file_, pos, SEEK_SET) != 0) left_ = 0;
  }
  // the next piece, empty at the end
  size_t next(uint8_t* piece, size_t size) {
    if (left_ == 0) return 0;
    size_t want = static_cast<size_t>(left_) < size ? static_cast<size_t>(left_) : size;
    size_t got = std::fread(piece, 1, want, file_);
    left_ = got == want ? left_ - static_cast<int32_t>(got) : 0;
    return got;
  }

private:
  FILE* file_;
  int32_t left_;
};

// The readable listing: columns tick, milliseconds, event, channel,
// values; with the merged reader the track number first.
class ListingSink : public Sink {
public:
  ListingSink(Output& out, bool merged) : out_(out), merged_(merged) {}

  void header(const char* file, int16_t format, int16_t ntracks, int16_t division) override {
    Line& line = out_.line();
    line.put(file).put(": format ").num(format).put(", ").num(ntracks).put(ntracks == 1 ? " track" : " tracks");
    line.put(", division ").num(division);
    out_.endline();
  }

  void track(int16_t n, int32_t length, int16_t channel, bool scanned) override {
    Line& line = out_.line();
    line.put("track ").num(n).put(": length ").num(length);
    if (scanned) {
      if (channel >= 0) line.put(", channel ").num(channel + 1);
      else if (channel == -1) line.put(", no channel");
      else line.put(", several channels");
    }
    out_.endline();
  }

  void endtrack(const Stamp&) override {}

  void event(const Stamp& at, const Event& e) override {
    Line& line = out_.line();
    if (merged_) line.num(at.track, 3).put(' ');
    line.num(static_cast<long>(at.tick), 10).put(' ');
    millis(line, at, 12).put("  ").left(e.name, 14).put(' ');
    if (e.channel >= 0) line.num(e.channel + 1, 2);
    else line.put("  ");
    line.put("  ");
    values(line, e);
    line.trim();
    out_.endline();
  }

  bool failed() const override { return out_.failed(); }

private:
  static void values(Line& line, const Event& e) {
    for (int i = 0; i < e.nfields; ++i) {
      const Field& f = e.fields[i];
      line.put(f.key).put(' ');
      switch (f.role) {
        case Field::hexbyte: {
          // status bytes and meta types are read in hex, as files and MIDI tables give them
          uint8_t byte = static_cast<uint8_t>(f.value);
          line.hex(&byte, 1).put(' ');
          break;
        }
        case Field::channel:
          // the channel prefix names a channel: counted as in the ch column
          line.num(f.value >= 0 && f.value < 16 ? f.value + 1 : f.value).put(' ');
          break;
        case Field::note:
          line.num(f.value).put(" (").put(notetext(static_cast<uint8_t>(f.value), e.channel == 9)).put(") ");
          break;
        case Field::program:
          line.num(f.value).put(" (").put(instrumentname(static_cast<int16_t>(f.value), e.channel)).put(") ");
          break;
        case Field::tempo:
          line.num(f.value).put(" (");
          bpm(line, f.value);
          line.put(") ");
          break;
        case Field::plain:
          line.num(f.value).put(' ');
          break;
      }
    }
    payload(line, e);
  }

  // The library formats note names afresh at each call; a listing names
  // millions of notes, so the 256 names of each kind are kept.
  static const char* notetext(uint8_t note, bool drum) {
    static std::vector<std::string> notes;
    static std::vector<std::string> drums;
    if (notes.empty()) {
      for (int n = 0; n < 256; ++n) {
        notes.emplace_back(notename(static_cast<uint8_t>(n)));
        drums.emplace_back(drumname(static_cast<uint8_t>(n)));
      }
    }
    return (drum ? drums : notes)[note].c_str();
  }

  static void payload(Line& line, const Event& e) {
    if (e.payload == Event::none) return;
    if (e.payload == Event::text) {
      if (e.textname) line.put(e.textname).put(' ');
      line.quoted(e.data, e.data ? static_cast<size_t>(e.length) : 0);
      return;
    }
    line.put("length ").num(e.length);
    uint8_t shown[listedbytes];
    size_t n = 0;
    if (e.payload == Event::bytes) {
      n = e.data ? static_cast<size_t>(std::min(e.length, listedbytes)) : 0;
      if (n > 0) std::memcpy(shown, e.data, n);
    } else {
      FileRange range(e.file, e.pos, std::min(e.length, listedbytes));
      n = range.next(shown, sizeof shown);
    }
    if (n > 0) line.put(" data ").hex(shown, n);
    if (static_cast<size_t>(e.length) > n && n > 0) line.put(" ...");
  }

  Output& out_;
  bool merged_;
};

// JSON Lines: one flat object per header, track, event and track end.
class JsonSink : public Sink {
public:
  explicit JsonSink(Output& out) : out_(out) {}

  void header(const char* file, int16_t format, int16_t ntracks, int16_t division) override {
    Line& line = out_.line();
    line.put("{\"event\":\"header\",\"file\":").json(file);
    line.put(",\"format\":").num(format).put(",\"ntracks\":").num(ntracks).put(",\"division\":").num(division);
    line.put('}');
    out_.endline();
  }

  void track(int16_t n, int32_t length, int16_t channel, bool scanned) override {
    Line& line = out_.line();
    line.put("{\"track\":").num(n).put(",\"event\":\"track\",\"length\":").num(length);
    if (scanned) line.put(",\"channel\":").num(channel);
    line.put('}');
    out_.endline();
  }

  void endtrack(const Stamp& at) override {
    stamp(at).put(",\"event\":\"endtrack\"}");
    out_.endline();
  }

  void event(const Stamp& at, const Event& e) override {
    Line& line = stamp(at);
    line.put(",\"event\":\"").put(e.name).put('"');
    if (e.channel >= 0) line.put(",\"channel\":").num(e.channel);
    for (int i = 0; i < e.nfields; ++i) line.put(",\"").put(e.fields[i].key).put("\":").num(e.fields[i].value);
    payload(line, e);
    line.put('}');
    out_.endline();
  }

  bool failed() const override { return out_.failed(); }

private:
  Line& stamp(const Stamp& at) {
    Line& line = out_.line();
    line.put("{\"track\":").num(at.track).put(",\"tick\":").num(static_cast<long>(at.tick));
    millis(line.put(",\"ms\":"), at);
    return line;
  }

  void payload(Line& line, const Event& e) {
    if (e.payload == Event::none) return;
    line.put(",\"length\":").num(e.length);
    if (e.payload == Event::text) {
      if (e.textname) line.put(",\"name\":").json(e.textname);
      // UTF-8 as it is; any other bytes each as the character of its value
      // (Latin-1), and the line says which.
      size_t n = e.data ? static_cast<size_t>(e.length) : 0;
      bool utf8 = validutf8(e.data, n);
      line.put(",\"text\":");
      if (utf8) line.jsonutf8(e.data, n);
      else line.json(e.data, n);
      line.put(",\"encoding\":").put(utf8 ? "\"utf-8\"" : "\"latin-1\"");
      return;
    }
    line.put(",\"data\":\"");
    if (e.payload == Event::bytes) {
      if (e.data) line.hex(e.data, static_cast<size_t>(e.length));
    } else {
      // Data left in the file may be as large as the file: read in pieces,
      // and passed on as the output fills.
      FileRange range(e.file, e.pos, e.length);
      uint8_t piece[4096];
      bool first = true;
      while (size_t n = range.next(piece, sizeof piece)) {
        if (!first) line.put(' ');
        first = false;
        line.hex(piece, n);
        out_.spill();
      }
    }
    line.put('"');
  }

  Output& out_;
};

// The name of a key signature: sharps (negative: flats) and major or minor.
std::string keyname(long sharps, long minor) {
  static const char* const major[] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                      "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
  static const char* const minors[] = {"Ab", "Eb", "Bb", "F", "C",  "G",  "D",  "A",
                                       "E",  "B",  "F#", "C#", "G#", "D#", "A#"};
  if (sharps < -7 || sharps > 7) return std::to_string(sharps) + " sharps";
  return std::string(minor ? minors[sharps + 7] : major[sharps + 7]) + (minor ? " minor" : " major");
}

// The summary of one file, printed when it has been read. Events are
// counted as they stand in the file, and times come from the tempo map.
class InfoSink : public Sink {
public:
  InfoSink(Output& out, const SmfTempoMap& map) : out_(out), map_(map) {}

  void header(const char* file, int16_t format, int16_t ntracks, int16_t division) override {
    file_ = file;
    format_ = format;
    ntracks_ = ntracks;
    division_ = division;
  }

  void track(int16_t n, int32_t, int16_t, bool) override { tracks_[n]; }

  void endtrack(const Stamp& at) override { reach(at); }

  void event(const Stamp& at, const Event& e) override {
    reach(at);
    if (std::strcmp(e.name, "largepause") == 0) return;
    bool note = isnote(e);
    Counts& t = tracks_[at.track];
    ++t.events;
    t.notes += note;
    int16_t channel = messagechannel(e);
    if (channel >= 0) {
      ++channels_[channel].events;
      channels_[channel].notes += note;
    }
    // the first ones are listed, the others only counted, so that a long
    // file needs no more memory than a short one
    if (std::strcmp(e.name, "tempo") == 0) {
      if (tempi_.size() < static_cast<size_t>(listed)) tempi_.push_back({at, fieldvalue(e, "tempo", 0)});
      ++tempocount_;
    } else if (std::strcmp(e.name, "timesig") == 0) {
      if (timesigs_.size() < static_cast<size_t>(listed)) {
        timesigs_.push_back({at, std::to_string(fieldvalue(e, "numerator", 0)) + "/" +
                                     std::to_string(fieldvalue(e, "denominator", 0))});
      }
      ++timesigcount_;
    } else if (std::strcmp(e.name, "keysig") == 0) {
      if (keysigs_.size() < static_cast<size_t>(listed)) {
        keysigs_.push_back({at, keyname(fieldvalue(e, "sharps", 0), fieldvalue(e, "minor", 0))});
      }
      ++keysigcount_;
    } else if (std::strcmp(e.name, "program") == 0) {
      programs_.insert({e.channel, fieldvalue(e, "program", 0)});
    } else if (e.payload == Event::text && fieldvalue(e, "type", 0) == 3 && t.name.empty()) {
      t.name.assign(reinterpret_cast<const char*>(e.data), e.data ? static_cast<size_t>(e.length) : 0);
      if (t.name.empty()) t.name = " ";  // named, if emptily
    }
  }

  bool failed() const override { return out_.failed(); }

  void print() {
    if (file_ == nullptr) return;  // no header: nothing to sum up
    Counts all;
    for (const auto& t : tracks_) {
      all.events += t.second.events;
      all.notes += t.second.notes;
    }
    say("file: ").put(file_);
    say("format: ").num(format_);
    say("tracks: ").num(ntracks_);
    Line& division = say("division: ").num(division_);
    if (map_.smpte()) {
      division.put(" (SMPTE: ").num(map_.framespersecond() == 29 ? 30 : map_.framespersecond());
      division.put(map_.framespersecond() == 29 ? " drop-frame" : "").put(" frames per second, ");
      division.num(map_.ticksperframe()).put(" ticks per frame)");
    }
    say("duration: ");
    seconds(endmicros_);
    if (format_ == 2) out_.line().put(" (the longest of the sequences)");
    say("events: ").num(all.events);
    say("notes: ").num(all.notes);
    for (const auto& t : tracks_) counts("track ", t.first, t.second);
    for (const auto& c : channels_) counts("channel ", c.first + 1, c.second);
    say("tempo changes: ").num(tempocount_);
    if (map_.smpte()) {
      say("tempo: none (the SMPTE division times the ticks)");
    } else if (tempi_.empty() || tempi_.front().first.tick != 0 || format_ == 2) {
      say("tempo: 500000 (120.00 bpm) at tick 0, the default");
    }
    for (const auto& t : tempi_) {
      Line& line = say("tempo: ").num(t.second).put(" (");
      bpm(line, t.second);
      line.put(") at ");
      place(t.first);
    }
    more("tempo", tempocount_);
    for (const auto& t : timesigs_) place(say("time signature: ").put(t.second.c_str()).put(" at "), t.first);
    more("time signature", timesigcount_);
    for (const auto& k : keysigs_) place(say("key signature: ").put(k.second.c_str()).put(" at "), k.first);
    more("key signature", keysigcount_);
    for (const auto& p : programs_) {
      say("program: channel ").num(p.first + 1).put(", ").num(p.second).put(' ');
      out_.line().put(instrumentname(static_cast<int16_t>(p.second), p.first));
    }
    endline();
  }

private:
  static constexpr int listed = 20;
  struct Counts {
    long events = 0;
    long notes = 0;
    std::string name;  // the first track name
  };

  // The times only grow within a sequence, and the longest decides the
  // duration.
  void reach(const Stamp& at) { endmicros_ = std::max(endmicros_, at.micros); }
  void seconds(uint64_t micros) {
    uint64_t wholems = micros / 1000;
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%03llu s", static_cast<unsigned long long>(wholems / 1000),
                  static_cast<unsigned long long>(wholems % 1000));
    out_.line().put(text);
  }
  // "tick T (S s)", with the track in format 1 and 2 files
  Line& place(const Stamp& at) { return place(out_.line(), at); }
  Line& place(Line& line, const Stamp& at) {
    line.put("tick ").num(static_cast<long>(at.tick)).put(" (");
    seconds(at.micros);
    line.put(")");
    if (format_ != 0) line.put(", track ").num(at.track);
    return line;
  }
  void more(const char* what, long count) {
    if (count > listed) say(what).put(": ... ").num(count - listed).put(" more");
  }
  // Begins a line of the summary, ending the one before.
  Line& say(const char* key) {
    endline();
    started_ = true;
    return out_.line().put(key);
  }
  void endline() {
    if (started_) out_.endline();
    started_ = false;
  }
  void counts(const char* what, long n, const Counts& c) {
    Line& line = say(what).num(n).put(": ").num(c.events).put(" events, ").num(c.notes).put(" notes");
    if (!c.name.empty()) {
      const uint8_t* name = reinterpret_cast<const uint8_t*>(c.name.data());
      line.put(", name ").quoted(name, c.name == " " ? 0 : c.name.size());
    }
  }

  Output& out_;
  const SmfTempoMap& map_;
  bool started_ = false;
  const char* file_ = nullptr;
  int16_t format_ = 0;
  int16_t ntracks_ = 0;
  int16_t division_ = 0;
  uint64_t endmicros_ = 0;
  std::map<int16_t, Counts> tracks_;
  std::map<int16_t, Counts> channels_;
  std::vector<std::pair<Stamp, long>> tempi_;
  long tempocount_ = 0;
  std::vector<std::pair<Stamp, std::string>> timesigs_;
  long timesigcount_ = 0;
  std::vector<std::pair<Stamp, std::string>> keysigs_;
  long keysigcount_ = 0;
  std::set<std::pair<int16_t, long>> programs_;
};

enum class Format { listing, json, info };

struct Settings {
  Format format = Format::listing;
  bool merged = false;
  uint16_t options = 0;
  std::vector<const char*> files;
};

int usageerror(const char* what, const char* arg) {
  std::fprintf(stderr, "smfdump: %s%s%s\n", what, arg ? " " : "", arg ? arg : "");
  std::fprintf(stderr, "Try 'smfdump --help' for more information.\n");
  return 2;
}

// 0 to go on, else the exit status.
int parseargs(int argc, char** argv, Settings* s) {
  bool formatset = false;
  bool optionsdone = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (optionsdone || arg[0] != '-' || arg[1] == '\0') {
      s->files.push_back(arg);
      continue;
    }
    bool missing = false;
    const char* value = nullptr;
    if (std::strcmp(arg, "--") == 0) {
      optionsdone = true;
    } else if (std::strcmp(arg, "--help") == 0) {
      std::fputs(usage, stdout);
      return std::fflush(stdout) == 0 ? -1 : 1;
    } else if (std::strcmp(arg, "--merged") == 0) {
      s->merged = true;
    } else if (std::strcmp(arg, "--json") == 0 || std::strcmp(arg, "--info") == 0) {
      Format f = arg[2] == 'j' ? Format::json : Format::info;
      if (formatset && f != s->format) return usageerror("--json and --info exclude each other", nullptr);
      formatset = true;
      s->format = f;
    } else if ((value = optionvalue(argc, argv, &i, "--raw", &missing)) != nullptr || missing) {
      if (missing || !parseclasses(value, true, &s->options)) return usageerror("bad --raw classes:", value);
    } else if ((value = optionvalue(argc, argv, &i, "--plain", &missing)) != nullptr || missing) {
      if (missing || !parseclasses(value, false, &s->options)) return usageerror("bad --plain classes:", value);
    } else {
      return usageerror("unknown option", arg);
    }
  }
  if (s->files.empty()) return usageerror("no file given", nullptr);
  return 0;
}

// Reads one file into the sink; true when it was read without error. The
// reader goes on after long pauses, so that no event is lost.
template <class Reader>
bool readwith(const char* name, FILE* file, Sink& sink, uint16_t options, const SmfTempoMap& map) {
  Dumper<Reader> reader(name, sink, map);
  reader.options_ = options | SmfReader::keeppauses;
  // Mode 1 holds a small file whole, so that no event of it is left in the file.
  reader.open(nullptr, file, SmfStream::readwhole);
  int ok = reader.readfile();
  reader.flushwarnings();
  return ok != 0 && reader.errors == 0;
}

// What the header says, read without a word: the read proper reports.
struct HeaderFacts {
  bool ok = false;
  int16_t format = 0;
  int16_t ntracks = 0;
  bool trackfollows = false;  // an "MTrk" right behind the header chunk
};

HeaderFacts readheaderfacts(FILE* file) {
  class Quiet : public SmfReader {
  public:
    void error(const char*) override {}
    void warning(const char*) override {}
  } probe;
  probe.open(nullptr, file, SmfStream::readwindow);
  HeaderFacts facts;
  facts.ok = probe.readheader() != 0;
  facts.format = probe.format_;
  facts.ntracks = probe.ntracks_;
  const uint8_t* next = facts.ok ? probe.peek(4) : nullptr;
  facts.trackfollows = next != nullptr && std::memcmp(next, "MTrk", 4) == 0;
  return facts;
}

bool dumpfile(const char* name, const Settings& s, Output& out) {
  FILE* file = openinput(name);
  if (file == nullptr) return false;
  // The times of every event come from the whole file's tempo map, read first.
  SmfTempoMap map;
  map.read(file);
  HeaderFacts facts = readheaderfacts(file);
  bool countok = true;
  if (facts.ok && (facts.ntracks < 0 || (facts.ntracks == 0 && facts.trackfollows))) {
    std::string text = "the header's track count " + std::to_string(static_cast<uint16_t>(facts.ntracks)) +
                       " cannot be read: no track is listed";
    reportproblem(name, "warning", text.c_str());
    countok = false;
  }
  if (facts.ok && map.division() == 0) reportproblem(name, "warning", "division 0: every event is at time 0");
  // A format 2 file holds independent sequences, which are not merged in
  // time; nor is a file without tracks.
  bool merged = s.merged && facts.format != 2 && facts.ntracks > 0;
  bool ok = false;
  if (s.format == Format::info) {
    InfoSink sink(out, map);
    ok = readwith<SmfReader>(name, file, sink, s.options | SmfReader::plaincontrol, map);
    sink.print();
  } else if (s.format == Format::json) {
    JsonSink sink(out);
    ok = merged ? readwith<SmfMergedReader>(name, file, sink, s.options, map)
                : readwith<SmfReader>(name, file, sink, s.options, map);
  } else {
    ListingSink sink(out, s.merged);
    ok = merged ? readwith<SmfMergedReader>(name, file, sink, s.options, map)
                : readwith<SmfReader>(name, file, sink, s.options, map);
  }
  std::fclose(file);
  return ok && countok;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe shows as a failed write, which ends the output quietly.
  std::signal(SIGPIPE, SIG_IGN);
  Settings settings;
  int status = parseargs(argc, argv, &settings);
  if (status != 0) return status < 0 ? 0 : status;
  Output out(1 << 20);
  bool allread = true;
  for (const char* name : settings.files) {
    allread = dumpfile(name, settings, out) && allread;
    if (out.failed()) break;
  }
  out.flush();
  if (out.failed()) {
    if (out.failure() != EPIPE) std::fprintf(stderr, "smfdump: write error: %s\n", std::strerror(out.failure()));
    return 1;
  }
  return allread ? 0 : 1;
}
