// Copies the input through SmfCopier into a file and reads the input and
// the copy back. The copy must read wherever the input read, and hold the
// input's events for the channels kept, track by track at the same ticks;
// the program aborts where it does not.
//
// The first four bytes choose the run (fuzzinput.h): the reader's options
// for all three reads, mode 1 or 0, and the channel table: two channels a
// and b from the fourth byte (low and high four bits) and, in bits 3 and 4
// of the flags, identity, a ignored, a moved to b, or a and b swapped.
//
// Both reads go to an event log that leaves out what a faithful copy may
// change: the input's end-of-track events (the writer writes its own), the
// form in which data arrive (in memory or as a place in the file; a
// message recognised as a built-in one or not; a pitch-bend range as one
// call or three control changes), the upper bits of pitch-bend and
// song-position values whose data bytes had bit 7 set (the writer keeps
// fourteen bits), and the other data bytes of 128 and above, which the
// writer writes as 127. A track of the copy may end early where the reader ends
// it on a large pause: dropped events add their deltas to the next one.
#include <notaflux/smfcopier.h>
#include <notaflux/smfevent.h>
#include <notaflux/smfwriter.h>
#include <notaflux/sysex.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzinput.h"
#include "hex.h"

namespace {

struct Table {
  int16_t map[16];
};

Table channeltable(const FuzzControl& control) {
  Table t;
  for (int16_t c = 0; c < 16; ++c) t.map[c] = c;
  int16_t a = control.stopafter & 0x0F, b = control.stopafter >> 4;
  switch ((control.flags >> 3) & 3) {
    case 1:
      t.map[a] = -1;
      break;
    case 2:
      t.map[a] = b;
      break;
    case 3:
      t.map[a] = b;
      t.map[b] = a;
      break;
    default:
      break;
  }
  return t;
}

void applytable(SmfCopier& copier, const Table& t) {
  for (int16_t c = 0; c < 16; ++c) {
    if (t.map[c] < 0)
      copier.ignorechannel(c);
    else
      copier.mapchannel(c, t.map[c]);
  }
}

std::string filebytes(FILE* file, int32_t pos, int32_t length) {
  Bytes bytes;
  if (file == nullptr) return "";
  long saved = std::ftell(file);
  if (pos >= 0 && std::fseek(file, pos, SEEK_SET) == 0) {
    for (int c; length > 0 && (c = std::fgetc(file)) != EOF; --length) bytes.push_back(static_cast<uint8_t>(c));
  }
  if (saved >= 0) std::fseek(file, saved, SEEK_SET);
  return hex(bytes);
}

struct Track {
  std::vector<std::string> events;
  bool paused = false;  // ended by a large pause
};

// The normalised events of a file, each as "tick what", per track, from
// the reader's typed events by family. Every controller comes as a control
// event (the shorthands and the pitch-bend range are left to the reader's
// defaults, which restate them so).
class EventLog : public SmfEventVisitor<SmfReader> {
public:
  explicit EventLog(const Table* table) : table_(table) {
    plaincontrols();
    ignore(SmfEvent::Kind::progress);
    ignore(SmfEvent::Kind::endfile);
  }

  std::string header_;  // empty until the header callback
  std::vector<Track> tracks;

  void error(const char*) override {}
  void warning(const char*) override {}
  void largepause(int32_t) override {
    if (!tracks.empty()) tracks.back().paused = true;
  }

  // endtrack and endoftrack are left out: the writer writes its own ends.
  void visitframing(const SmfEvent& e) override {
    if (e.kind == SmfEvent::Kind::header) {
      // The copy's header length counts the bytes the input really held.
      int64_t held = 6 + static_cast<int64_t>(midilength()) - readpos_;
      int64_t length = chunklength_ < held ? chunklength_ : held;
      header_ = std::to_string(e.values[0]) + " " + std::to_string(e.values[2]) + " " + std::to_string(length);
    } else if (e.kind == SmfEvent::Kind::track) {
      tracks.emplace_back();
    }
  }
  void visitraw(const SmfEvent& e) override { raw(static_cast<int16_t>(e.values[0]), payload(e)); }
  // Text events too: the copy keeps their type and bytes.
  void visitmeta(const SmfEvent& e) override {
    if (SmfEvent::payload(e.kind) != SmfEvent::Payload::none) {
      push("meta " + std::to_string(static_cast<int16_t>(e.values[0])) + " " + payload(e));
    } else if (e.kind == SmfEvent::Kind::channelprefix) {
      int32_t channel = e.values[0];
      int16_t prefix = static_cast<int16_t>(channel & 0xFF);
      if (prefix < 16 && table_ != nullptr) channel = table_->map[prefix];
      if (channel >= 0) push(std::string("channelprefix ") + std::to_string(channel));
    } else if (e.kind != SmfEvent::Kind::endoftrack) {
      push(values(e, [](int32_t v) { return static_cast<long>(v); }));
    }
  }
  void visitchannel(const SmfEvent& e) override {
    if (!routed(e)) return;
    if (e.kind == SmfEvent::Kind::pitchbend) push(values(e, fourteenbits));
    else push(values(e, databyte));
  }
  void visitsystem(const SmfEvent& e) override {
    push(values(e, e.kind == SmfEvent::Kind::songposition ? fourteenbits : databyte));
  }
  // The built-in messages by name, as message() names their bytes.
  void visitsysex(const SmfEvent& e) override {
    if (SmfEvent::payload(e.kind) == SmfEvent::Payload::none) push(SmfEvent::name(e.kind));
    else message(payload(e));
  }

private:
  const Table* table_;

  int16_t channel_ = 0;  // the channel of the event routed last
  // The channel an event keeps in the copy, through the table; false for
  // one the copy drops.
  bool routed(const SmfEvent& e) {
    channel_ = table_ != nullptr ? table_->map[e.channel & 0x0F] : e.channel;
    return channel_ >= 0;
  }
  static long fourteenbits(int32_t value) { return static_cast<uint16_t>(value) & 0x3FFF; }
  static long databyte(int32_t value) { return (value & 0x80) != 0 ? 0x7F : value; }

  // The event's name, then its channel (as routed) and values, each
  // through keep.
  std::string values(const SmfEvent& e, long (*keep)(int32_t)) const {
    std::string line = SmfEvent::name(e.kind);
    if (SmfEvent::haschannel(e.kind)) line += " " + std::to_string(channel_);
    for (int i = 0; i < SmfEvent::valuecount(e.kind); ++i) line += " " + std::to_string(keep(e.values[i]));
    return line;
  }
  // The bytes the event carries, in memory or in the file.
  static std::string payload(const SmfEvent& e) {
    if (SmfEvent::payload(e.kind) == SmfEvent::Payload::infile) return filebytes(e.file, e.pos, e.length);
    return e.data ? hex(e.data, static_cast<size_t>(e.length)) : "";
  }
  void push(const std::string& line) {
    if (tracks.empty()) tracks.emplace_back();  // no track: a fault shows as an extra one
    tracks.back().events.push_back(std::to_string(curticks_) + " " + line);
  }

  void raw(int16_t status, const std::string& bytes) {
    if (status == 0xF0)
      message(bytes);
    else if (!(status == 0xFF && bytes == "2F 00")) push("event " + std::to_string(status) + " " + bytes);
  }
  // A system-exclusive message by its bytes, named as the reader names a
  // built-in one unless plainsysex keeps it plain.
  void message(const std::string& bytes) {
    if (!(options_ & plainsysex)) {
      Bytes b = unhex(bytes);
      uint16_t n = static_cast<uint16_t>(b.size());
      if (sysexmatch(gmonsysex, b.data(), n)) return push("gmon");
      if (sysexmatch(gsresetsysex, b.data(), n)) return push("gsreset");
      if (sysexmatch(gsexitsysex, b.data(), n)) return push("gsexit");
      if (sysexmatch(xgonsysex, b.data(), n)) return push("xgon");
    }
    push("sysex " + bytes);
  }
};

class QuietCopier : public SmfCopier {
public:
  void error(const char*) override {}
  void warning(const char*) override {}
};

class QuietWriter : public SmfWriter {
public:
  explicit QuietWriter(const char* name) : SmfWriter(name) {}
  void error(const char*) override {}
  void warning(const char*) override {}
};

const std::string& copypath() {
  static std::string path = [] {
    char dir[] = "/tmp/notaflux-copier-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    static std::string made = dir;
    std::atexit([] {
      std::remove((made + "/copy.mid").c_str());
      rmdir(made.c_str());
    });
    return made + "/copy.mid";
  }();
  return path;
}

int readlog(EventLog& log, FILE* file, const char* name, uint16_t options, int16_t mode) {
  log.open(name, file, mode);
  log.options_ = options;
  return log.readfile();
}

[[noreturn]] void violation(const char* what, const EventLog& input, const EventLog& copy) {
  std::fprintf(stderr, "copier: %s\n", what);
  const EventLog* logs[2] = {&input, &copy};
  for (const EventLog* log : logs) {
    std::fprintf(stderr, "%s: header %s\n", log == &input ? "input" : "copy", log->header_.c_str());
    for (size_t t = 0; t < log->tracks.size(); ++t) {
      std::fprintf(stderr, "  track %zu%s\n", t + 1, log->tracks[t].paused ? " (large pause)" : "");
      for (const std::string& e : log->tracks[t].events) std::fprintf(stderr, "    %s\n", e.c_str());
    }
  }
  std::abort();
}

bool prefix(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzControl control = fuzzcontrol(data, size);
  int16_t mode = (control.flags & readwholefile) ? SmfStream::readwhole : SmfStream::readwindow;
  Table table = channeltable(control);
  const std::string& path = copypath();

  FILE* file = openinput(data, size);
  if (file == nullptr) std::abort();
  EventLog input(&table);
  int inputread = readlog(input, file, nullptr, control.options, mode);
  {
    QuietWriter writer(path.c_str());
    QuietCopier copier;
    copier.open(nullptr, file, mode);
    copier.options_ = control.options;
    applytable(copier, table);
    copier.setdest(&writer);
    copier.readfile();
    writer.finish();
  }
  std::fclose(file);

  EventLog copy(nullptr);
  int copyread = readlog(copy, nullptr, path.c_str(), control.options, mode);
  if (inputread && !copyread) violation("the input reads, the copy does not", input, copy);
  if (input.header_.empty()) return 0;  // nothing was copied
  if (!copyread) violation("the copy of a header does not read", input, copy);

  // Held whole in memory, a file leaves fewer events in the file than one
  // read through a window; input and copy on two sides of the size limit
  // therefore differ in the decoding of large meta events.
  long copysize = copy.midilength();
  if (mode == SmfStream::readwhole && (size <= 32767) != (copysize <= 32767)) return 0;

  if (copy.header_ != input.header_) violation("headers differ", input, copy);
  if (copy.tracks.size() != input.tracks.size()) violation("track counts differ", input, copy);
  for (size_t t = 0; t < input.tracks.size(); ++t) {
    const Track &in = input.tracks[t], &out = copy.tracks[t];
    bool same = out.paused ? prefix(out.events, in.events) : out.events == in.events;
    if (!same) violation("events differ", input, copy);
  }
  return 0;
}
