// smfbuild's builder: the records of a listing, checked line by line and
// written through the library's writer as they come.
#include "smfbuild_builder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <notaflux/smfwriter.h>

#include "smfbuild_csv.h"
#include "smfbuild_json.h"

namespace {

// The largest delta time and length that a variable-length quantity holds.
constexpr uint32_t largestvarlen = 0x0FFFFFFF;

enum class Kind : uint8_t {
  header, track, endtrack, ignored, error,
  raw, meta, text, endoftrack, sysex, builtin,
  channelprefix, port, seqnumber, smpteoffset, timesig, tempo, keysig,
  noteon, noteoff, polyaftertouch, control, program, aftertouch, pitchbend, shorthand, bendrange,
  songposition, songselect, system
};

enum class Payload : uint8_t { none, data, text };

struct Range {
  const char* key;
  int32_t low;
  int32_t high;
};

// What one kind of line holds: its name as smfdump writes it in "event",
// the members read as numbers (in the order of Item::v) with the values a
// file can carry, and where its bytes come from.
struct LineForm {
  const char* name;
  Kind kind;
  int16_t code;  // a shorthand's controller, a system message's status, a built-in message's number
  Payload payload;
  Range fields[6];
};

constexpr Range channel{"channel", 0, 15};
constexpr Range data7(const char* key) { return Range{key, 0, 127}; }
constexpr Range byte(const char* key) { return Range{key, 0, 255}; }

const LineForm forms[] = {
    {"header", Kind::header, 0, Payload::none, {{"format", 0, 2}, {"ntracks", -32768, 65535}, {"division", -32768, 65535}}},
    {"track", Kind::track, 0, Payload::none, {}},
    {"endtrack", Kind::endtrack, 0, Payload::none, {}},
    // a note of what the reader saw; the delta time it tells is the next event's
    {"largepause", Kind::ignored, 0, Payload::none, {}},
    // what the reader reported: a warning was shown when it came, an error
    // stopped the reading, and the listing holds only what came before it
    {"warning", Kind::ignored, 0, Payload::none, {}},
    {"error", Kind::error, 0, Payload::none, {}},
    {"event", Kind::raw, 0, Payload::data, {{"status", 0x80, 0xFF}}},
    {"meta", Kind::meta, 0, Payload::data, {byte("type")}},
    {"text", Kind::text, 0, Payload::text, {{"type", 1, 15}}},
    {"endoftrack", Kind::endoftrack, 0, Payload::none, {}},
    {"sysex", Kind::sysex, 0xF0, Payload::data, {}},
    // the same after F7 (csvmidi's System_exclusive_packet)
    {"sysexpacket", Kind::sysex, 0xF7, Payload::data, {}},
    {"gmon", Kind::builtin, 0, Payload::none, {}},
    {"gsreset", Kind::builtin, 1, Payload::none, {}},
    {"gsexit", Kind::builtin, 2, Payload::none, {}},
    {"xgon", Kind::builtin, 3, Payload::none, {}},
    // the reader hands these bytes on as they stand, whatever their value
    {"channelprefix", Kind::channelprefix, 0, Payload::none, {byte("channel")}},
    {"port", Kind::port, 0, Payload::none, {byte("port")}},
    {"seqnumber", Kind::seqnumber, 0, Payload::none, {{"number", -32768, 65535}}},
    {"smpteoffset", Kind::smpteoffset, 0, Payload::none,
     {{"rate", 0, 7}, {"hours", 0, 31}, byte("minutes"), byte("seconds"), byte("frames"), byte("subframes")}},
    {"timesig", Kind::timesig, 0, Payload::none,
     {byte("numerator"), {"denominator", 1, 16384}, byte("clocks"), byte("notated32nds")}},
    {"tempo", Kind::tempo, 0, Payload::none, {{"tempo", 0, 0xFFFFFF}}},
    {"keysig", Kind::keysig, 0, Payload::none, {{"sharps", -7, 7}, {"minor", 0, 1}}},
    {"noteon", Kind::noteon, 0, Payload::none, {channel, data7("note"), data7("velocity")}},
    {"noteoff", Kind::noteoff, 0, Payload::none, {channel, data7("note"), data7("velocity")}},
    {"polyaftertouch", Kind::polyaftertouch, 0, Payload::none, {channel, data7("note"), data7("pressure")}},
    {"control", Kind::control, 0, Payload::none, {channel, data7("controller"), data7("value")}},
    {"program", Kind::program, 0, Payload::none, {channel, data7("program")}},
    {"aftertouch", Kind::aftertouch, 0, Payload::none, {channel, data7("pressure")}},
    {"pitchbend", Kind::pitchbend, 0, Payload::none, {channel, {"value", 0, 16383}}},
    {"bank", Kind::shorthand, 0, Payload::none, {channel, data7("value")}},
    {"modulation", Kind::shorthand, 1, Payload::none, {channel, data7("value")}},
    {"breath", Kind::shorthand, 2, Payload::none, {channel, data7("value")}},
    {"foot", Kind::shorthand, 4, Payload::none, {channel, data7("value")}},
    {"portamentotime", Kind::shorthand, 5, Payload::none, {channel, data7("value")}},
    {"dataentry", Kind::shorthand, 6, Payload::none, {channel, data7("value")}},
    {"volume", Kind::shorthand, 7, Payload::none, {channel, data7("value")}},
    {"pan", Kind::shorthand, 10, Payload::none, {channel, data7("value")}},
    {"expression", Kind::shorthand, 11, Payload::none, {channel, data7("value")}},
    {"banklsb", Kind::shorthand, 32, Payload::none, {channel, data7("value")}},
    {"sustain", Kind::shorthand, 64, Payload::none, {channel, data7("value")}},
    {"reverb", Kind::shorthand, 91, Payload::none, {channel, data7("value")}},
    {"chorus", Kind::shorthand, 93, Payload::none, {channel, data7("value")}},
    {"dataincrement", Kind::shorthand, 96, Payload::none, {channel, data7("value")}},
    {"datadecrement", Kind::shorthand, 97, Payload::none, {channel, data7("value")}},
    {"rpnlsb", Kind::shorthand, 100, Payload::none, {channel, data7("value")}},
    {"rpnmsb", Kind::shorthand, 101, Payload::none, {channel, data7("value")}},
    {"bendrange", Kind::bendrange, 0, Payload::none, {channel, data7("range")}},
    {"songposition", Kind::songposition, 0, Payload::none, {{"position", 0, 16383}}},
    {"songselect", Kind::songselect, 0, Payload::none, {data7("song")}},
    {"tunerequest", Kind::system, 0xF6, Payload::none, {}},
    {"timingclock", Kind::system, 0xF8, Payload::none, {}},
    {"songstart", Kind::system, 0xFA, Payload::none, {}},
    {"songcontinue", Kind::system, 0xFB, Payload::none, {}},
    {"songstop", Kind::system, 0xFC, Payload::none, {}},
    {"activesensing", Kind::system, 0xFE, Payload::none, {}},
};

const LineForm* findform(const std::string& name) {
  static const std::unordered_map<std::string, const LineForm*> index = [] {
    std::unordered_map<std::string, const LineForm*> m;
    for (const LineForm& s : forms) m[s.name] = &s;
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

// One event, checked and ready to be written.
struct Item {
  long line = 0;
  const LineForm* form = nullptr;
  uint32_t delta = 0;  // ticks after the event before in its track
  int32_t v[6] = {};
  std::string bytes;
};

// The output: the library's errors are kept for the end, its warnings
// shown with the line being written.
class BuildWriter : public SmfWriter {
public:
  BuildWriter(FILE* file, FILE* messages) : SmfWriter(nullptr, file), messages_(messages) {}
  ~BuildWriter() override { finish(); }

  std::string firsterror;
  long line = 0;  // of the event being written

  void error(const char* text) override {
    if (firsterror.empty()) firsterror = text;
  }
  void warning(const char* text) override { std::fprintf(messages_, "smfbuild: LINE %ld: warning: %s\n", line, text); }

  // Writes n bytes in the pieces that putbytes takes.
  void putpieces(const std::string& bytes) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
      uint16_t n = left > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(left);
      putbytes(n, p);
      p += n;
      left -= n;
    }
  }

private:
  FILE* messages_;
};

std::string hexbyte(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

// "0A 2C 2B" (any blanks between the pairs) to bytes.
bool unhex(const std::string& text, std::string* bytes) {
  bytes->clear();
  bytes->reserve(text.size() / 3 + 1);
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= n) return false;
    int high = digit(text[i]);
    int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<char>(high << 4 | low));
    i += 2;
  }
  return true;
}

// UTF-8 characters up to U+00FF to one byte each; false at the first
// character beyond, which *beyond then holds.
bool latin1(const std::string& utf8, std::string* bytes, uint32_t* beyond) {
  bytes->clear();
  for (size_t i = 0; i < utf8.size();) {
    uint8_t c = static_cast<uint8_t>(utf8[i]);
    if (c < 0x80) {
      bytes->push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // the JSON reader let only well-formed UTF-8 through
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    uint32_t value = c & (0x3Fu >> more);
    for (int k = 1; k <= more; ++k) value = value << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3Fu);
    if (value > 0xFF) {
      *beyond = value;
      return false;
    }
    bytes->push_back(static_cast<char>(value));
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

// The number of data bytes that follow a status byte, or -1 where the
// length is the event's own (system exclusive, meta events), or -2 for a
// status byte that no event of a file has.
int datalength(int status) {
  switch (status & 0xF0) {
    case 0x80: case 0x90: case 0xA0: case 0xB0: case 0xE0: return 2;
    case 0xC0: case 0xD0: return 1;
    default: break;
  }
  switch (status) {
    case 0xF2: return 2;
    case 0xF3: return 1;
    case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE: return 0;
    case 0xF0: case 0xF7: case 0xFF: return -1;
    default: return -2;
  }
}

// Whether a SMPTE division's high byte is one of the four frame rates
// there are, as a negative number.
bool smpterate(int16_t division) {
  int frames = -(division >> 8);
  return frames == 24 || frames == 25 || frames == 29 || frames == 30;
}

// Whether a raw meta event's bytes are its type, a length of one to four
// bytes and exactly that many bytes of data.
bool framedmeta(const std::string& b) {
  if (b.size() < 2) return false;
  uint64_t length = 0;
  size_t i = 1;
  for (; i < b.size() && i <= 4; ++i) {
    uint8_t c = static_cast<uint8_t>(b[i]);
    length = length << 7 | (c & 0x7Fu);
    if (c < 0x80) break;
  }
  if (i == b.size() || i > 4) return false;
  return b.size() - (i + 1) == length;
}

struct Track {
  int16_t number = 0;
  long begun = 0;        // the line of its "track", 0 when its events began it
  long ended = 0;        // the line of its "endtrack", 0 while it is open
  long endoftrack = 0;   // the line of its end-of-track event, 0 before it
  uint32_t tick = 0;     // of the last event
  uint32_t enddelta = 0;  // from the last event to the tick of "endtrack"
  std::vector<Item> waiting;  // its events while an earlier track is written
};

// Reads the listing object by object and writes the file as it goes.
// Tracks are written in the order they begin; the events of a track that
// begins before the one being written has ended (a --merged listing) wait
// in memory until their turn.
class Builder {
public:
  Builder(BuildWriter& w, const BuildSettings& settings) : w_(w), settings_(settings) {}

  // Says what is wrong with the line, "smfbuild: LINE N: WHAT"; false.
  bool fail(long line, const std::string& what) {
    std::fprintf(settings_.messages, "smfbuild: LINE %ld: %s\n", line, what.c_str());
    return false;
  }

  // false after an error, which has been reported
  bool take(const JsonRecord& r) {
    item_.line = r.line;
    const JsonMember* name = r.find("event");
    if (name == nullptr) return fail(r.line, "missing member \"event\"");
    if (name->kind != JsonMember::string) return fail(r.line, "\"event\" must be a string");
    const LineForm* form = findform(name->text);
    if (form == nullptr) return fail(r.line, "unknown event \"" + name->text + "\"");
    if (form->kind == Kind::ignored) return true;
    if (form->kind == Kind::error) return listingerror(r);
    if (!headerseen_ && form->kind != Kind::header) defaultheader();
    if (!fields(r, *form)) return false;
    switch (form->kind) {
      case Kind::header:
        if (defaultheader_)
          return fail(r.line, "the listing must begin with its header ({\"event\":\"header\",...})");
        if (headerseen_) return fail(r.line, "a second header: smfbuild writes one file");
        headerseen_ = true;
        format_ = item_.v[0];
        ntracks_ = item_.v[1];
        division_ = static_cast<int16_t>(static_cast<uint16_t>(item_.v[2]));
        if (division_ == 0) return fail(r.line, "header: division 0 gives a tick no length");
        if (division_ < 0 && (division_ & 0xFF) == 0)
          return fail(r.line, "header: division " + std::to_string(division_) + " has 0 ticks per SMPTE frame");
        if (division_ < 0 && !smpterate(division_))
          return fail(r.line, "header: division " + std::to_string(division_) +
                                  ": SMPTE frames a second are 24, 25, 29 or 30, not " +
                                  std::to_string(-(division_ >> 8)));
        w_.header(static_cast<int16_t>(format_), static_cast<int16_t>(ntracks_), static_cast<int16_t>(division_));
        return true;
      case Kind::track:
        return begintrack(r);
      case Kind::endtrack:
        return endtrack(r);
      default:
        return event(r, *form);
    }
  }

  // At the end of the input: every track still open is written and closed.
  bool finish(long line) {
    if (!headerseen_) return fail(line, "no header: the input holds no listing");
    if (format_ == 0 && tracks_.empty()) return fail(line, "format 0 holds one track, and the listing has none");
    while (current_ < tracks_.size()) {
      startcurrent();
      closecurrent();
    }
    // A header that announced tracks the listing does not hold would make
    // the file unreadable.
    if (tracks_.empty() && static_cast<int16_t>(ntracks_) != 0)
      w_.header(static_cast<int16_t>(format_), 0, static_cast<int16_t>(division_));
    return true;
  }

private:
  // A listing without a header line is of format 1 at 480 ticks a quarter
  // note, with the tracks its lines name (the writer counts them).
  void defaultheader() {
    headerseen_ = true;
    defaultheader_ = true;
    format_ = 1;
    ntracks_ = 0;
    division_ = 480;
    w_.header(1, 0, 480);
  }

  // A listing that the reader's error cut short is refused, unless the
  // caller takes what came before it; its text is shown either way.
  bool listingerror(const JsonRecord& r) {
    const JsonMember* text = r.find("text");
    std::string what = "the listing stops at an error";
    if (text != nullptr && text->kind == JsonMember::string) what += " (" + text->text + ")";
    if (!settings_.partial) return fail(r.line, what + ": the file would lack what follows it (--partial builds it)");
    std::fprintf(settings_.messages, "smfbuild: LINE %ld: warning: %s: the file holds what comes before it\n", r.line,
                 what.c_str());
    return true;
  }

  // Reads the members that the form names, and the track and tick of an
  // event, into item_.
  bool fields(const JsonRecord& r, const LineForm& form) {
    item_.form = &form;
    for (int i = 0; i < 6 && form.fields[i].key != nullptr; ++i) {
      int64_t value = 0;
      if (!number(r, form, form.fields[i].key, form.fields[i].low, form.fields[i].high, true, &value)) return false;
      item_.v[i] = static_cast<int32_t>(value);
    }
    if (form.kind == Kind::timesig && (item_.v[1] & (item_.v[1] - 1)) != 0)
      return fail(r.line, "timesig: denominator " + std::to_string(item_.v[1]) + " is not a power of two");
    if (form.kind == Kind::noteoff && !noteonform(r)) return false;
    if (form.kind == Kind::header) return true;
    int64_t value = 0;
    if (!number(r, form, "track", 1, 32767, true, &value)) return false;
    track_ = static_cast<int16_t>(value);
    hastick_ = form.kind != Kind::track;
    if (hastick_ && !number(r, form, "tick", 0, UINT32_MAX, form.kind != Kind::endtrack, &value)) return false;
    hastick_ = hastick_ && r.find("tick") != nullptr;
    tick_ = static_cast<uint32_t>(value);
    return payload(r, form);
  }

  // A note-off of velocity 0 with "form":"noteon" is written as the
  // note-on of velocity 0 that it was; item_.v[3] says so.
  bool noteonform(const JsonRecord& r) {
    const JsonMember* m = r.find("form");
    item_.v[3] = 0;
    if (m == nullptr) return true;
    if (m->kind != JsonMember::string || m->text != "noteon")
      return fail(r.line, "noteoff: \"form\" must be \"noteon\"");
    if (item_.v[2] != 0) return fail(r.line, "noteoff: \"form\":\"noteon\" is a note-off of velocity 0 only");
    item_.v[3] = 1;
    return true;
  }

  bool number(const JsonRecord& r, const LineForm& form, const char* key, int64_t low, int64_t high, bool required,
              int64_t* value) {
    const JsonMember* m = r.find(key);
    if (m != nullptr && m->kind == JsonMember::number && m->whole && m->value >= low && m->value <= high) {
      *value = m->value;
      return true;
    }
    std::string where = std::string(form.name) + ": ";
    if (m == nullptr) return !required || fail(r.line, where + "missing member \"" + key + "\"");
    if (m->kind != JsonMember::number || !m->whole)
      return fail(r.line, where + "\"" + key + "\" must be a whole number");
    return fail(r.line, where + key + " " + m->text + " is out of range " + std::to_string(low) + ".." +
                            std::to_string(high));
  }

  bool payload(const JsonRecord& r, const LineForm& form) {
    item_.bytes.clear();
    if (form.payload == Payload::none) return true;
    std::string where = std::string(form.name) + ": ";
    if (form.payload == Payload::text) {
      const JsonMember* text = r.find("text");
      if (text == nullptr) return fail(r.line, where + "missing member \"text\"");
      if (text->kind != JsonMember::string) return fail(r.line, where + "\"text\" must be a string");
      const JsonMember* encoding = r.find("encoding");
      std::string name = encoding == nullptr ? "utf-8" : encoding->text;
      if (encoding != nullptr && encoding->kind != JsonMember::string) name = "?";
      if (name == "utf-8") {
        item_.bytes = text->text;
      } else if (name == "latin-1") {
        uint32_t beyond = 0;
        if (!latin1(text->text, &item_.bytes, &beyond)) {
          char code[16];
          std::snprintf(code, sizeof code, "U+%04X", beyond);
          return fail(r.line, where + "the character " + code + " has no Latin-1 byte");
        }
      } else {
        return fail(r.line, where + "\"encoding\" must be \"utf-8\" or \"latin-1\"");
      }
    } else {
      const JsonMember* data = r.find("data");
      if (data == nullptr) return fail(r.line, where + "missing member \"data\"");
      if (data->kind != JsonMember::string || !unhex(data->text, &item_.bytes))
        return fail(r.line, where + "\"data\" must be bytes in hex (\"0A 2C 2B\")");
    }
    if (item_.bytes.size() > largestvarlen)
      return fail(r.line, where + "more than " + std::to_string(largestvarlen) + " bytes of data");
    if (form.kind == Kind::raw) return rawframing(r);
    // A message that the data do not close is closed, as the writer does
    // (the reader takes no packet that F7 does not end either).
    if (form.kind == Kind::sysex && (item_.bytes.empty() || static_cast<uint8_t>(item_.bytes.back()) != 0xF7))
      item_.bytes.push_back(static_cast<char>(0xF7));
    return true;
  }

  bool rawframing(const JsonRecord& r) {
    int status = item_.v[0];
    int need = datalength(status);
    const size_t n = item_.bytes.size();
    if (need == -2) return fail(r.line, "event: status " + hexbyte(status) + " is no event of a MIDI file");
    if (need >= 0 && n != static_cast<size_t>(need)) {
      return fail(r.line, "event: status " + hexbyte(status) + " takes " + std::to_string(need) + " data bytes, not " +
                              std::to_string(n));
    }
    if (status < 0xF0 || status == 0xF2 || status == 0xF3) {
      for (char c : item_.bytes) {
        if (static_cast<uint8_t>(c) > 0x7F)
          return fail(r.line, "event: data byte " + hexbyte(static_cast<uint8_t>(c)) + " is out of range 00..7F");
      }
    }
    if (status == 0xFF && !framedmeta(item_.bytes))
      return fail(r.line, "event: the data of status FF must be a meta type, a length and that many bytes");
    if ((status == 0xF0 || status == 0xF7) && (n == 0 || static_cast<uint8_t>(item_.bytes.back()) != 0xF7))
      item_.bytes.push_back(static_cast<char>(0xF7));
    return true;
  }

  // The track of a line, found or begun; null after an error.
  Track* findtrack(const JsonRecord& r, bool begin) {
    // most lines are of the track of the line before
    if (!begin && found_ < tracks_.size() && tracks_[found_].number == track_) return &tracks_[found_];
    // the tracks are kept in increasing order: found by halving
    auto at = std::lower_bound(tracks_.begin(), tracks_.end(), track_,
                               [](const Track& t, int16_t number) { return t.number < number; });
    if (at != tracks_.end() && at->number == track_) {
      Track& t = *at;
      found_ = static_cast<size_t>(&t - tracks_.data());
      if (begin) {
        fail(r.line, "track " + std::to_string(track_) + " was begun before" +
                         (t.begun ? " (LINE " + std::to_string(t.begun) + ")" : ""));
        return nullptr;
      }
      return &t;
    }
    if (!tracks_.empty() && tracks_.back().number > track_) {
      fail(r.line, "track " + std::to_string(track_) + " comes after track " + std::to_string(tracks_.back().number) +
                       ": tracks are listed in increasing order");
      return nullptr;
    }
    if (format_ == 0 && !tracks_.empty()) {
      fail(r.line, "format 0 holds one track: track " + std::to_string(track_) + " would be a second");
      return nullptr;
    }
    tracks_.emplace_back();
    tracks_.back().number = track_;
    tracks_.back().begun = begin ? r.line : 0;
    advance();
    found_ = tracks_.size() - 1;
    return &tracks_.back();
  }

  bool iscurrent(const Track& t) const { return writing_ && &tracks_[current_] == &t; }

  bool begintrack(const JsonRecord& r) { return findtrack(r, true) != nullptr; }

  bool endtrack(const JsonRecord& r) {
    Track* t = findtrack(r, false);
    if (t == nullptr) return false;
    if (t->ended) return endedfail(r, *t);
    if (hastick_ && !t->endoftrack && !checktick(r, *t)) return false;
    t->enddelta = hastick_ && !t->endoftrack ? item_.delta : 0;
    t->ended = r.line;
    advance();
    return true;
  }

  bool endedfail(const JsonRecord& r, const Track& t) {
    long end = t.endoftrack ? t.endoftrack : t.ended;
    return fail(r.line, "track " + std::to_string(t.number) + " has ended (LINE " + std::to_string(end) +
                            "): nothing may follow its end");
  }

  bool checktick(const JsonRecord& r, Track& t) {
    if (tick_ < t.tick) {
      return fail(r.line, "track " + std::to_string(t.number) + ": tick " + std::to_string(tick_) +
                              " is before tick " + std::to_string(t.tick) + " of the event before");
    }
    if (tick_ - t.tick > largestvarlen) {
      return fail(r.line, "track " + std::to_string(t.number) + ": tick " + std::to_string(tick_) + " is more than " +
                              std::to_string(largestvarlen) + " ticks after the event before");
    }
    item_.delta = tick_ - t.tick;
    t.tick = tick_;
    return true;
  }

  bool event(const JsonRecord& r, const LineForm& form) {
    Track* t = findtrack(r, false);
    if (t == nullptr) return false;
    if (t->ended || t->endoftrack) return endedfail(r, *t);
    if (!checktick(r, *t)) return false;
    // An end of track in any of its forms (decoded, as a meta event too
    // long for the reader's window, raw) is the writer's own, FF 2F 00.
    if (form.kind == Kind::endoftrack || (form.kind == Kind::meta && item_.v[0] == 0x2F) ||
        (form.kind == Kind::raw && item_.v[0] == 0xFF && static_cast<uint8_t>(item_.bytes[0]) == 0x2F)) {
      t->endoftrack = r.line;
      item_.form = findform("endoftrack");
    }
    if (iscurrent(*t)) write(item_);
    else t->waiting.push_back(item_);
    return true;
  }

  // Writes the tracks whose turn has come, up to the first still open.
  void advance() {
    while (current_ < tracks_.size()) {
      startcurrent();
      if (!tracks_[current_].ended) return;
      closecurrent();
    }
  }

  // Begins the current track in the file with what waited for it.
  void startcurrent() {
    if (writing_) return;
    w_.track();
    writing_ = true;
    rpn_ = 0;
    Track& t = tracks_[current_];
    for (const Item& item : t.waiting) write(item);
    t.waiting.clear();
    t.waiting.shrink_to_fit();
  }

  // A track that its end-of-track event has not closed yet ends at the tick
  // of its "endtrack" line.
  void closecurrent() {
    // (a track closed at the input's end has no line of its own: its last event's is kept)
    if (tracks_[current_].ended) w_.line = tracks_[current_].ended;
    w_.time(tracks_[current_].enddelta);
    w_.endtrack();
    writing_ = false;
    ++current_;
  }

  void write(const Item& item) {
    const int32_t* v = item.v;
    const int16_t c = static_cast<int16_t>(v[0]);
    const Kind kind = item.form->kind;
    // the line first: the delta before the event can be a large pause,
    // of which the writer warns
    w_.line = item.line;
    w_.time(item.delta);
    int rpn = 0;
    switch (kind) {
      case Kind::noteon: w_.noteon(c, static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2])); break;
      case Kind::noteoff:
        if (v[3]) w_.noteon(c, static_cast<int16_t>(v[1]), 0);
        else w_.noteoff(c, static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2]));
        break;
      case Kind::polyaftertouch: w_.polyaftertouch(c, static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2])); break;
      case Kind::control: w_.control(c, static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2])); break;
      case Kind::program: w_.program(c, static_cast<int16_t>(v[1])); break;
      case Kind::aftertouch: w_.aftertouch(c, static_cast<int16_t>(v[1])); break;
      case Kind::pitchbend: w_.pitchbend(c, static_cast<int16_t>(v[1])); break;
      case Kind::shorthand: rpn = shorthand(item); break;
      case Kind::bendrange: w_.bendrange(c, static_cast<int16_t>(v[1])); break;
      case Kind::songposition: w_.songposition(static_cast<int16_t>(v[0])); break;
      case Kind::songselect: w_.songselect(static_cast<int16_t>(v[0])); break;
      case Kind::system: w_.event(item.form->code, 0, nullptr); break;
      case Kind::channelprefix: w_.channelprefix(c); break;
      case Kind::port: w_.port(c); break;
      case Kind::seqnumber: w_.seqnumber(static_cast<int16_t>(static_cast<uint16_t>(v[0]))); break;
      case Kind::smpteoffset:
        w_.smpteoffset(c, static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2]), static_cast<int16_t>(v[3]),
                       static_cast<int16_t>(v[4]), static_cast<int16_t>(v[5]));
        break;
      case Kind::timesig: timesig(v); break;
      case Kind::tempo: w_.tempo(static_cast<uint32_t>(v[0])); break;
      case Kind::keysig: w_.keysig(c, static_cast<int16_t>(v[1])); break;
      case Kind::meta: meta(v[0], item.bytes); break;
      case Kind::text: meta(v[0], item.bytes); break;
      case Kind::endoftrack: w_.endtrack(); break;
      case Kind::sysex: sysex(item.bytes, static_cast<uint8_t>(item.form->code)); break;
      case Kind::builtin: builtin(item.form->code); break;
      case Kind::raw: raw(v[0], item.bytes); break;
      case Kind::header: case Kind::track: case Kind::endtrack: case Kind::ignored: case Kind::error: break;
    }
    rpn_ = rpn;
  }

  // The reader takes a registered parameter 0 (controller 101, then 100,
  // value 0 both) with a data entry, all at one tick and with their status
  // bytes, for a pitch-bend range. The listing names those three apart only
  // where the file did not have that form, so the data entry is then
  // written with running status, which the reader does not take for one.
  // Returns the step reached: 1 after controller 101, 2 after 100.
  int shorthand(const Item& item) {
    const int16_t c = static_cast<int16_t>(item.v[0]);
    const int16_t value = static_cast<int16_t>(item.v[1]);
    const int16_t controller = item.form->code;
    bool sameplace = item.delta == 0 && c == rpnchannel_;
    if (controller == 6 && rpn_ == 2 && sameplace) {
      w_.putdelta();
      w_.putbyte(6);
      w_.putbyte(value);
      return 0;
    }
    w_.control(c, controller, value);
    if (value != 0) return 0;
    if (controller == 101) {
      rpnchannel_ = c;
      return 1;
    }
    return controller == 100 && rpn_ == 1 && sameplace ? 2 : 0;
  }

  // The writer's timesig takes denominators up to 256.
  void timesig(const int32_t* v) {
    if (v[1] <= 256) {
      w_.timesig(static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2]),
                 static_cast<int16_t>(v[3]));
      return;
    }
    int power = 0;
    while ((1 << power) < v[1]) ++power;
    w_.putdelta();
    w_.putcode(0xFF);
    for (int32_t b : {0x58, 4, v[0], power, v[2], v[3]}) w_.putbyte(b);
  }

  void meta(int32_t type, const std::string& bytes) {
    if (bytes.size() <= 0xFFFF) {
      w_.meta(static_cast<int16_t>(type), static_cast<uint16_t>(bytes.size()),
              reinterpret_cast<const uint8_t*>(bytes.data()));
    } else {
      w_.putdelta();
      w_.putcode(0xFF);
      w_.putbyte(type);
      w_.putvarlen(static_cast<uint32_t>(bytes.size()));
      w_.putpieces(bytes);
    }
  }

  // The listed bytes are the message after F0 (or a packet's after F7), its
  // F7 included, exactly: they go out behind the status and their length.
  // (The writer's sysex would end the message at an F7 inside it and step
  // over a leading F0.)
  void sysex(const std::string& bytes, uint8_t status = 0xF0) {
    w_.putdelta();
    w_.putcode(status);
    w_.putvarlen(static_cast<uint32_t>(bytes.size()));
    w_.putpieces(bytes);
  }

  void builtin(int16_t which) {
    switch (which) {
      case 0: w_.gmon(); break;
      case 1: w_.gsreset(); break;
      case 2: w_.gsexit(); break;
      default: w_.xgon(); break;
    }
  }

  void raw(int32_t status, const std::string& bytes) {
    if (status == 0xF0 || status == 0xF7) {
      sysex(bytes);
      return;
    }
    if (status == 0xFF) {
      w_.putdelta();
      w_.putcode(0xFF);
      w_.putpieces(bytes);
      return;
    }
    w_.event(static_cast<int16_t>(status), static_cast<uint16_t>(bytes.size()),
             reinterpret_cast<const uint8_t*>(bytes.data()));
  }

  BuildWriter& w_;
  const BuildSettings& settings_;
  Item item_;
  int16_t track_ = 0;
  uint32_t tick_ = 0;
  bool hastick_ = false;
  bool headerseen_ = false;
  bool defaultheader_ = false;  // the listing began without one
  int32_t format_ = 0;
  int32_t ntracks_ = 0;
  int16_t division_ = 0;
  std::vector<Track> tracks_;
  size_t current_ = 0;  // the track being written, or waiting to be begun
  size_t found_ = 0;    // the track of the line before
  bool writing_ = false;
  // of the track being written
  int rpn_ = 0;
  int16_t rpnchannel_ = -1;
};

// Every record of the stream through the builder; false after an error.
template <class Stream>
bool buildfrom(Stream& stream, Builder& builder) {
  JsonRecord record;
  bool ok = true;
  while (ok && stream.next(&record)) ok = builder.take(record);
  if (ok && stream.failed()) ok = builder.fail(stream.line(), stream.why());
  if (ok) ok = builder.finish(stream.line());
  return ok;
}

}  // namespace

BuildResult buildfile(FILE* in, FILE* out, const BuildSettings& settings) {
  BuildResult result;
  BuildWriter writer(out, settings.messages);
  Builder builder(writer, settings);
  bool ok = false;
  if (settings.csv) {
    CsvStream csv(in);
    ok = buildfrom(csv, builder);
  } else {
    JsonStream json(in);
    ok = buildfrom(json, builder);
  }
  writer.finish();
  result.ok = ok;
  result.writeerror = writer.firsterror;
  return result;
}
