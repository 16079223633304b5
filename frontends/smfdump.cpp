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
#include <notaflux/smfsummary.h>
#include <notaflux/smftrackcount.h>

#include "cli.h"
#include "csvsink.h"
#include "dumpreader.h"
#include "infojson.h"
#include "textout.h"

namespace {

const char usage[] =
    "Usage: smfdump [OPTION]... FILE...\n"
    "Lists the contents of Standard MIDI Files: the header, the tracks and every\n"
    "event, each with its tick and its time from the file's tempo map. FILE may\n"
    "be - for standard input, a pipe or a FIFO (which waits for its writer, as\n"
    "cat does).\n"
    "\n"
    "  --merged           all tracks in one time-ordered stream, each event with its\n"
    "                     track (format 2 files, whose tracks are independent\n"
    "                     sequences, are listed track by track)\n"
    "  --json             JSON Lines: a header object, then one object per track and\n"
    "                     event; texts as UTF-8, or byte by byte, as \"encoding\" says;\n"
    "                     a listing that an error stopped ends with a line\n"
    "                     {\"track\":N,\"tick\":T,\"event\":\"error\",\"text\":\"...\"} (no\n"
    "                     track and tick for an error outside the tracks)\n"
    "  --warnings         with --json: every warning also as such a line, with\n"
    "                     \"event\":\"warning\", where it comes in the listing\n"
    "  --info             a summary: format, tracks, division, duration, events and\n"
    "                     notes per track and channel, track names, tempo changes,\n"
    "                     time and key signatures, programs\n"
    "  --info --json      the summary as one JSON object a file\n"
    "  --csv              the comma-separated records that midicsv writes and\n"
    "                     csvmidi reads (midicsv(5)), track by track\n"
    "  --raw CLASS,...    deliver these classes as raw events: note, polyaftertouch,\n"
    "                     control, program, aftertouch, pitchbend, system, all\n"
    "  --plain CLASS,...  leave these undecoded: control, meta, sysex, all\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "\n"
    "Times follow the tempo events of every track (format 0 and 1), of each track\n"
    "(format 2), or the frame rate of a SMPTE division. Long pauses are reported\n"
    "and read past. Warnings name their track and tick, once a track.\n"
    "Channels are counted 1..16 in the listing and the summary, 0..15 in JSON.\n"
    "JSON tells what smfbuild needs to write the bytes again: a note-off that is a\n"
    "note-on of velocity 0 with no note-on status before it has \"form\":\"noteon\",\n"
    "and a time signature whose denominator is beyond 2^14 is listed as the meta\n"
    "event it is.\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when any failed, 2 for a usage error.\n";

// Bytes of a payload shown in the listing; JSON always carries all of them.
constexpr int32_t listedbytes = 32;

using Kind = SmfEvent::Kind;

// Whether an event of a kind (as shown) carries bytes: in memory, in the
// file, or a text.
bool haspayload(Kind kind) {
  switch (kind) {
    case Kind::event:
    case Kind::meta:
    case Kind::text:
    case Kind::sysex:
      return true;
    default:
      return false;
  }
}

// The texts each kind of event is written with, made once: a listing or
// JSON line is a few dozen pieces, and these are most of them.
struct KindTexts {
  Piece listname;            // the name left-aligned in its column and a blank
  Piece listkey[6];          // "note "
  Piece jsonname;            // ,"event":"NAME"
  Piece jsonkey[6];          // ,"note":
  // What follows the time on a JSON line up to the first value, as one
  // piece: ,"event":"NAME","note": for an event without a channel, and
  // with ,"channel":C before the key for each channel C of a kind that
  // has one.
  Piece jsonhead;
  std::vector<Piece> jsonchannelhead;
  int count = 0;             // SmfEvent::valuecount
  bool payload = false;      // haspayload
};

const std::vector<KindTexts>& alltexts() {
  static const std::vector<KindTexts> all = [] {
    std::vector<KindTexts> made(static_cast<size_t>(Kind::count));
    // indexed by the kind as delivered, each with the texts of the kind it
    // is shown as
    for (size_t k = 0; k < made.size(); ++k) {
      Kind kind = shownkind(static_cast<Kind>(k));
      std::string name = SmfEvent::name(kind);
      made[k].listname = Piece(name + std::string(name.size() < 14 ? 14 - name.size() : 0, ' ') + " ");
      made[k].jsonname = Piece(",\"event\":\"" + name + "\"");
      made[k].count = SmfEvent::valuecount(kind);
      made[k].payload = haspayload(kind);
      for (int i = 0; i < SmfEvent::valuecount(kind); ++i) {
        made[k].listkey[i] = Piece(std::string(SmfEvent::valuename(kind, i)) + " ");
        made[k].jsonkey[i] = Piece(",\"" + std::string(SmfEvent::valuename(kind, i)) + "\":");
      }
      std::string firstkey = made[k].count > 0 ? std::string(made[k].jsonkey[0].data(), made[k].jsonkey[0].size()) : "";
      std::string jsonname(made[k].jsonname.data(), made[k].jsonname.size());
      made[k].jsonhead = Piece(jsonname + firstkey);
      if (SmfEvent::haschannel(kind)) {
        for (int channel = 0; channel < 16; ++channel) {
          made[k].jsonchannelhead.emplace_back(jsonname + ",\"channel\":" + std::to_string(channel) + firstkey);
        }
      }
    }
    return made;
  }();
  return all;
}

size_t largestpiece(const std::vector<KindTexts>& all) {
  size_t largest = 0;
  for (const KindTexts& t : all) {
    largest = std::max(largest, t.jsonhead.size());
    for (const Piece& head : t.jsonchannelhead) largest = std::max(largest, head.size());
    for (const Piece& key : t.jsonkey) largest = std::max(largest, key.size());
  }
  return largest;
}

// How the listing shows a value beyond its number.
enum class Role : uint8_t { plain, note, program, tempo, hexbyte, channel };

Role role(Kind kind, int i) {
  switch (shownkind(kind)) {
    case Kind::event:
    case Kind::meta:
      return Role::hexbyte;  // status bytes and meta types, read in hex as MIDI tables give them
    case Kind::channelprefix:
      return Role::channel;
    case Kind::program:
      return Role::program;
    case Kind::tempo:
      return Role::tempo;
    case Kind::noteon:
    case Kind::noteoff:
    case Kind::polyaftertouch:
      return i == 0 ? Role::note : Role::plain;
    default:
      return Role::plain;
  }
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

// Whether an event carries bytes: in memory, in the file, or a text.
bool haspayload(const SmfEvent& e) { return haspayload(shownkind(e.kind)); }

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
class ListingSink final : public Sink {
public:
  ListingSink(Output& out, bool merged) : out_(out), merged_(merged), texts_(alltexts()) {}

  void header(const char* file, int16_t format, int16_t ntracks, int16_t division) override {
    Line& line = out_.line();
    line.put(file).put(": format ").num(format).put(", ").num(ntracks).put(ntracks == 1 ? " track" : " tracks");
    line.put(", division ").num(division);
    out_.endline();
  }

  void track(int16_t n, int32_t length, int16_t channel, bool scanned) override {
    Line& line = out_.line();
    // a chunk length is an unsigned 32-bit field
    line.put("track ").num(n).put(": length ").num(static_cast<long>(static_cast<uint32_t>(length)));
    if (scanned) {
      if (channel >= 0) line.put(", channel ").num(channel + 1);
      else if (channel == -1) line.put(", no channel");
      else line.put(", several channels");
    }
    out_.endline();
  }

  void endtrack(const Stamp&) override {}

  void event(const Stamp& at, const SmfEvent& e) override {
    Line& line = out_.line();
    if (merged_) line.num(at.track, 3).put(' ');
    line.num(static_cast<long>(at.tick), 10).put(' ');
    millis(line, at, 12).put("  ").put(texts_[static_cast<size_t>(e.kind)].listname);
    if (e.channel >= 0) line.num(e.channel + 1, 2);
    else line.put("  ");
    line.put("  ");
    values(line, e);
    line.trim();
    out_.endline();
  }

  bool failed() const override { return out_.failed(); }

private:
  void values(Line& line, const SmfEvent& e) const {
    Kind kind = shownkind(e.kind);
    const KindTexts& t = texts_[static_cast<size_t>(e.kind)];
    for (int i = 0; i < t.count; ++i) {
      long value = e.values[i];
      line.put(t.listkey[i]);
      switch (role(kind, i)) {
        case Role::hexbyte: {
          uint8_t byte = static_cast<uint8_t>(value);
          line.hex(&byte, 1).put(' ');
          break;
        }
        case Role::channel:
          // the channel prefix names a channel: counted as in the ch column
          line.num(value >= 0 && value < 16 ? value + 1 : value).put(' ');
          break;
        case Role::note:
          line.num(value).put(notetext(static_cast<uint8_t>(value), e.channel == 9));
          break;
        case Role::program:
          line.num(value).put(" (").put(instrumentname(static_cast<int16_t>(value), e.channel)).put(") ");
          break;
        case Role::tempo:
          line.num(value).put(" (");
          bpm(line, value);
          line.put(") ");
          break;
        case Role::plain:
          line.num(value).put(' ');
          break;
      }
    }
    payload(line, e);
  }

  // The library formats note names afresh at each call; a listing names
  // millions of notes, so the 256 names of each kind are kept, as " (C4) ".
  static const Piece& notetext(uint8_t note, bool drum) {
    static const std::vector<Piece> notes = names(notename);
    static const std::vector<Piece> drums = names(drumname);
    return (drum ? drums : notes)[note];
  }
  template <class Name>
  static std::vector<Piece> names(Name name) {
    std::vector<Piece> made;
    for (int n = 0; n < 256; ++n) made.emplace_back(" (" + std::string(name(static_cast<uint8_t>(n))) + ") ");
    return made;
  }

  static void payload(Line& line, const SmfEvent& e) {
    if (!haspayload(e)) return;
    if (e.kind == Kind::text) {
      if (e.textname) line.put(e.textname).put(' ');
      line.quoted(e.data, e.data ? static_cast<size_t>(e.length) : 0);
      return;
    }
    line.put("length ").num(e.length);
    uint8_t shown[listedbytes];
    size_t n = 0;
    if (e.file == nullptr) {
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
  const std::vector<KindTexts>& texts_;
};

// JSON Lines: one flat object per header, track, event and track end; a
// listing that an error stopped ends with a line that says so, and the
// warnings have lines of their own where they came when asked for.
class JsonSink final : public Sink {
public:
  JsonSink(Output& out, bool warnings) : out_(out), texts_(alltexts()), warnings_(warnings) {}

  // smfbuild makes a file again from the listing.
  static constexpr bool writerforms = true;

  void header(const char* file, int16_t format, int16_t ntracks, int16_t division) override {
    Line& line = out_.line();
    line.put("{\"event\":\"header\",\"file\":").json(file);
    line.put(",\"format\":").num(format).put(",\"ntracks\":").num(ntracks).put(",\"division\":").num(division);
    line.put('}');
    out_.endline();
  }

  void track(int16_t n, int32_t length, int16_t channel, bool scanned) override {
    Line& line = out_.line();
    line.put("{\"track\":").num(n).put(",\"event\":\"track\",\"length\":");
    line.num(static_cast<long>(static_cast<uint32_t>(length)));
    if (scanned) line.put(",\"channel\":").num(channel);
    line.put('}');
    out_.endline();
  }

  void endtrack(const Stamp& at) override {
    stamp(at).put(",\"event\":\"endtrack\"}");
    out_.endline();
  }

  // Most lines are a channel message: written in place, piece by piece,
  // into room reserved once; a line without payload is finished there.
  // Inlined into the reader's callback, which then saves and restores its
  // registers once an event instead of twice.
  TEXTOUT_INLINE void event(const Stamp& at, const SmfEvent& e) override {
    Line& line = out_.line();
    const KindTexts& t = texts_[static_cast<size_t>(e.kind)];
    char* p = line.reserve(linebound_);
    p = trackprefix(p, at.track);
    p = appendnum(p, static_cast<uint64_t>(at.tick));
    p = append(p, ",\"ms\":");
    p = appendmillis(p, at.micros);
    if (e.channel < 0) {
      p = append(p, t.jsonhead);
    } else if (e.channel < 16 && !t.jsonchannelhead.empty()) {
      p = append(p, t.jsonchannelhead[static_cast<size_t>(e.channel)]);
    } else {
      p = append(p, t.jsonname);
      p = append(p, ",\"channel\":");
      p = appendnum(p, static_cast<int64_t>(e.channel));
      if (t.count > 0) p = append(p, t.jsonkey[0]);
    }
    // (held here: the writes through p could alias t, as far as the
    // compiler knows, and each would read it again)
    const int count = t.count;
    // The second value written straight: most kinds have at most two,
    // and the loop's set-up costs more than they do.
    if (count > 0) p = appendnum(p, e.values[0]);
    if (count > 1) {
      p = append(p, t.jsonkey[1]);
      p = appendnum(p, e.values[1]);
    }
    for (int i = 2; i < count; ++i) {
      p = append(p, t.jsonkey[i]);
      p = appendnum(p, e.values[i]);
    }
    if (!t.payload) {
      line.commit(append(p, "}\n"));
      out_.endedline();
      return;
    }
    line.commit(p);
    payload(line, e);
    line.put('}');
    out_.endline();
  }

  bool failed() const override { return out_.failed(); }

  // A note-off that is a note-on of velocity 0 in the file, where the
  // writer would write 8n kk 00: its line says so, as "form":"noteon".
  void noteoffasnoteon(const Stamp& at, const SmfEvent& e) {
    const KindTexts& t = texts_[static_cast<size_t>(e.kind)];
    Line& line = stamp(at);
    if (e.channel >= 0 && e.channel < 16) line.put(t.jsonchannelhead[static_cast<size_t>(e.channel)]);
    line.num(e.values[0]).put(t.jsonkey[1]).num(e.values[1]).put(",\"form\":\"noteon\"}");
    out_.endline();
  }

  // {"track":N,"tick":T,"event":"warning","text":"..."}, without the track
  // and tick outside a track; an error's line waits for the listing's end.
  void problem(bool error, int16_t track, uint32_t tick, const char* text) override {
    if (error) {
      errors_.push_back(Problem{track, tick, text});
      return;
    }
    if (warnings_) problemline("warning", Problem{track, tick, text});
  }
  void endlisting() override {
    for (const Problem& p : errors_) problemline("error", p);
    errors_.clear();
  }

private:
  struct Problem {
    int16_t track;
    uint32_t tick;
    std::string text;
  };
  void problemline(const char* kind, const Problem& p) {
    Line& line = out_.line();
    line.put('{');
    if (p.track > 0) line.put("\"track\":").num(p.track).put(",\"tick\":").num(static_cast<long>(p.tick)).put(',');
    line.put("\"event\":\"").put(kind).put("\",\"text\":").json(p.text.c_str()).put('}');
    out_.endline();
  }

  Line& stamp(const Stamp& at) {
    Line& line = out_.line();
    line.put("{\"track\":").num(at.track).put(",\"tick\":").num(static_cast<long>(at.tick));
    millis(line.put(",\"ms\":"), at);
    return line;
  }

  void payload(Line& line, const SmfEvent& e) {
    if (!haspayload(e)) return;
    line.put(",\"length\":").num(e.length);
    if (e.kind == Kind::text) {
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
    if (e.file == nullptr) {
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

  // {"track":N,"tick": begins every event line of track N: made again
  // only when the track changes.
  TEXTOUT_INLINE char* trackprefix(char* p, int16_t track) {
    if (track != prefixtrack_) maketrackprefix(track);
    std::memcpy(p, prefix_, textslack);
    return p + prefixsize_;
  }
  void maketrackprefix(int16_t track) {
    char* end = append(prefix_, "{\"track\":");
    end = appendnum(end, static_cast<int64_t>(track));
    end = append(end, ",\"tick\":");
    prefixsize_ = static_cast<size_t>(end - prefix_);
    prefixtrack_ = track;
  }

  Output& out_;
  const std::vector<KindTexts>& texts_;
  bool warnings_;
  std::vector<Problem> errors_;
  int32_t prefixtrack_ = INT32_MIN;  // no track: made at the first line
  size_t prefixsize_ = 0;
  char prefix_[textslack] = {};
  // The most an event line writes before its payload: ten constant pieces
  // and nine numbers at most (the time's fraction and the closing brace
  // fit in their slack), each with its slack.
  const size_t linebound_ = 10 * std::max(textslack, largestpiece(texts_)) + 9 * (24 + textslack);
};

// The summary of one file, printed when it has been read: the library's
// summary, built from one walk (SmfSummaryBuilder), whose channel
// messages come from InfoReader as counts and whose other events come
// here. print() is given the tempo map that the builder timed it by.
class InfoSink final : public Sink {
public:
  InfoSink(Output& out, bool json) : out_(out), json_(json), summary_(listed), builder_(summary_) {}

  void header(const char* file, int16_t format, int16_t ntracks, int16_t division) override {
    file_ = file;
    builder_.header(format, ntracks, division);
  }
  void track(int16_t n, int32_t, int16_t, bool) override { builder_.track(n); }
  void endtrack(const Stamp& at) override { builder_.endtrack(at.track, at.tick); }
  void event(const Stamp&, const SmfEvent& e) override { builder_.add(e); }
  bool failed() const override { return out_.failed(); }

  SmfSummaryBuilder& builder() { return builder_; }

  void print(const SmfTempoMap& map) {
    if (file_ == nullptr) return;  // no header: nothing to sum up
    if (json_) {
      printinfojson(out_, file_, summary_, map, listed);
      return;
    }
    const SmfSummary& s = summary_;
    say("file: ").put(file_);
    say("format: ").num(s.format);
    say("tracks: ").num(s.ntracks);
    Line& division = say("division: ").num(s.division);
    if (map.smpte()) {
      division.put(" (SMPTE: ").num(map.framespersecond() == 29 ? 30 : map.framespersecond());
      division.put(map.framespersecond() == 29 ? " drop-frame" : "").put(" frames per second, ");
      division.num(map.ticksperframe()).put(" ticks per frame)");
    }
    say("duration: ");
    seconds(s.durationmicros);
    if (s.format == 2) out_.line().put(" (the longest of the sequences)");
    say("events: ").num(s.events);
    say("notes: ").num(s.notes);
    for (const auto& t : s.tracks) counts("track ", t.first, t.second);
    for (const auto& c : s.channels) counts("channel ", c.first + 1, c.second);
    say("tempo changes: ").num(s.tempocount);
    if (map.smpte()) {
      say("tempo: none (the SMPTE division times the ticks)");
    } else if (s.tempos.empty() || s.tempos.front().at.tick != 0 || s.format == 2) {
      say("tempo: 500000 (120.00 bpm) at tick 0, the default");
    }
    for (const auto& t : s.tempos) {
      Line& line = say("tempo: ").num(t.msperbeat).put(" (");
      bpm(line, t.msperbeat);
      line.put(") at ");
      place(line, t.at);
    }
    more("tempo", s.tempocount);
    for (const auto& t : s.timesigs) {
      std::string text = std::to_string(t.first) + "/" + std::to_string(t.second);
      place(say("time signature: ").put(text.c_str()).put(" at "), t.at);
    }
    more("time signature", s.timesigcount);
    for (const auto& k : s.keysigs) {
      place(say("key signature: ").put(SmfSummary::keyname(k.first, k.second).c_str()).put(" at "), k.at);
    }
    more("key signature", s.keysigcount);
    for (const auto& p : s.programs) {
      say("program: channel ").num(p.first + 1).put(", ").num(p.second).put(' ');
      out_.line().put(instrumentname(p.second, p.first));
    }
    endline();
  }

private:
  static constexpr int listed = 20;

  void seconds(uint64_t micros) {
    uint64_t wholems = micros / 1000;
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%03llu s", static_cast<unsigned long long>(wholems / 1000),
                  static_cast<unsigned long long>(wholems % 1000));
    out_.line().put(text);
  }
  // "tick T (S s)", with the track in format 1 and 2 files
  Line& place(Line& line, const SmfSummary::Place& at) {
    line.put("tick ").num(static_cast<long>(at.tick)).put(" (");
    seconds(at.micros);
    line.put(")");
    if (summary_.format != 0) line.put(", track ").num(at.track);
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
  void counts(const char* what, long n, const SmfSummary::Counts& c) {
    Line& line = say(what).num(n).put(": ").num(c.events).put(" events, ").num(c.notes).put(" notes");
    if (c.named) {
      line.put(", name ").quoted(reinterpret_cast<const uint8_t*>(c.name.data()), c.name.size());
    }
  }

  Output& out_;
  bool json_;
  SmfSummary summary_;
  SmfSummaryBuilder builder_;
  bool started_ = false;
  const char* file_ = nullptr;
};

// The reader of --info: the channel messages go from the reader's
// callbacks straight to the builder's counts; every other event takes the
// dumper's way (program changes too, which the summary lists).
class InfoReader final : public SmfSummaryTally<Dumper<SmfReader, InfoSink>> {
public:
  InfoReader(const char* name, InfoSink& sink, const SmfTempoMap* map)
      : SmfSummaryTally(sink.builder(), name, sink, map) {}
};

enum class Format { listing, json, info, csv };

struct Settings {
  Format format = Format::listing;
  bool merged = false;
  bool infojson = false;  // --info --json
  bool warnings = false;  // in the JSON stream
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
    } else if (int done = helporversion(arg, "smfdump", usage)) {
      return done;
    } else if (std::strcmp(arg, "--merged") == 0) {
      s->merged = true;
    } else if (std::strcmp(arg, "--warnings") == 0) {
      s->warnings = true;
    } else if (std::strcmp(arg, "--json") == 0 || std::strcmp(arg, "--info") == 0 || std::strcmp(arg, "--csv") == 0) {
      Format f = arg[2] == 'j' ? Format::json : arg[2] == 'i' ? Format::info : Format::csv;
      // --info --json (either order) is the summary as a JSON object.
      bool infojson = formatset && ((f == Format::json && s->format == Format::info) ||
                                    (f == Format::info && s->format == Format::json));
      if (formatset && f != s->format && !infojson)
        return usageerror("--json, --info and --csv exclude each other (but --info --json)", nullptr);
      formatset = true;
      s->infojson = s->infojson || infojson;
      s->format = infojson ? Format::info : f;
    } else if ((value = optionvalue(argc, argv, &i, "--raw", &missing)) != nullptr || missing) {
      if (missing || !parseclasses(value, true, &s->options)) return usageerror("bad --raw classes:", value);
    } else if ((value = optionvalue(argc, argv, &i, "--plain", &missing)) != nullptr || missing) {
      if (missing || !parseclasses(value, false, &s->options)) return usageerror("bad --plain classes:", value);
    } else {
      return usageerror("unknown option", arg);
    }
  }
  if (s->files.empty()) return usageerror("no file given", nullptr);
  // The CSV records are the file's own bytes, track by track.
  if (s->format == Format::csv && (s->merged || s->options != 0))
    return usageerror("--csv lists the tracks as they are: no --merged, --raw or --plain", nullptr);
  if (s->warnings && s->format != Format::json) return usageerror("--warnings goes with --json", nullptr);
  return 0;
}

// Reads one file into the sink through a Dumper (or a class over one),
// its events timed by map when one is given; true when it was read without
// error, and *quiet (when asked) tells whether no warning came. The reader
// goes on after long pauses, so that no event is lost.
template <class Reader, class SinkType>
bool readwith(const char* name, FILE* file, SinkType& sink, uint16_t options, const SmfTempoMap* map,
              bool* quiet = nullptr) {
  Reader reader(name, sink, map);
  reader.options_ |= options;
  // Mode 1 holds a small file whole, so that no event of it is left in the file.
  reader.open(nullptr, file, SmfStream::readwhole);
  int ok = reader.readfile();
  reader.flushwarnings();
  sink.endlisting();
  if (quiet != nullptr) *quiet = reader.warnings == 0;
  return ok != 0 && reader.errors == 0;
}

// The summary of a file read once, timed by the walk's tempo map where
// that is the file's (see SmfSummaryBuilder), else by the map read from
// the file after the walk; so too when the header's track count could not
// be read.
bool summarizefile(const char* name, FILE* file, Output& out, uint16_t options, bool countok, bool json) {
  InfoSink sink(out, json);
  bool quiet = false;
  options |= SmfReader::plaincontrol;
  bool ok = readwith<InfoReader>(name, file, sink, options, nullptr, &quiet);
  sink.print(sink.builder().finish(file, ok && quiet && countok, options));
  return ok;
}

// What the header says, read without a word: the read proper reports.
struct HeaderFacts {
  bool ok = false;
  int16_t format = 0;
  int16_t ntracks = 0;
  int16_t division = 0;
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
  facts.division = probe.unitsperbeat_;
  return facts;
}

bool dumpfile(const char* path, const Settings& s, Output& out) {
  // Pipes and FIFOs are read whole first: the reader seeks.
  InputFile input;
  if (!input.open(path)) return false;
  FILE* file = input.file();
  const char* name = input.name();
  HeaderFacts facts = readheaderfacts(file);
  // A count that leaves tracks unread, or names more than there are: the
  // listing is not the whole file.
  SmfTrackCount count = checktrackcount(file, SmfStream::readwhole);
  bool countok = count.agrees();
  if (!countok) reportproblem(name, "warning", count.problem.c_str());
  if (facts.ok && facts.division == 0) reportproblem(name, "warning", "division 0: every event is at time 0");
  // A format 2 file holds independent sequences, which are not merged in
  // time; nor is a file without tracks.
  bool merged = s.merged && facts.format != 2 && facts.ntracks > 0;
  if (s.format == Format::info) return summarizefile(name, file, out, s.options, countok, s.infojson) && countok;
  // The times of every event come from the whole file's tempo map, read first.
  SmfTempoMap map;
  map.read(file);
  bool ok = false;
  if (s.format == Format::csv) {
    CsvSink sink(out);
    ok = readwith<CsvDumper<SmfReader>>(name, file, sink, csvoptions, &map);
    if (ok) sink.endfile();
  } else if (s.format == Format::json) {
    JsonSink sink(out, s.warnings);
    ok = merged ? readwith<Dumper<SmfMergedReader, JsonSink>>(name, file, sink, s.options, &map)
                : readwith<Dumper<SmfReader, JsonSink>>(name, file, sink, s.options, &map);
  } else {
    ListingSink sink(out, s.merged);
    ok = merged ? readwith<Dumper<SmfMergedReader, ListingSink>>(name, file, sink, s.options, &map)
                : readwith<Dumper<SmfReader, ListingSink>>(name, file, sink, s.options, &map);
  }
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
