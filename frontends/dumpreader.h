// The reader side of smfdump: every callback of the library's reader
// becomes one Event, named as the callback and carrying its arguments
// under their parameter names, which a Sink formats. The same template
// serves the plain reader (track after track) and the merged reader (one
// time-ordered stream).
#ifndef NOTAFLUX_FRONTENDS_DUMPREADER_H
#define NOTAFLUX_FRONTENDS_DUMPREADER_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include <map>
#include <string>
#include <vector>

#include <notaflux/smfmergedreader.h>
#include <notaflux/smfreader.h>
#include <notaflux/smftempomap.h>

#include "cli.h"

struct Field {
  // how a listing shows the value beyond the number
  enum Role : uint8_t { plain, note, program, tempo, hexbyte, channel };
  const char* key;
  long value;
  Role role;
};

struct Event {
  enum Payload : uint8_t { none, bytes, filebytes, text };

  explicit Event(const char* n) : name(n) {}
  Event& with(const char* key, long value, Field::Role role = Field::plain) {
    if (nfields < maxfields) fields[nfields++] = Field{key, value, role};
    return *this;
  }
  Event& on(int16_t ch) {
    channel = ch;
    return *this;
  }
  Event& carry(const uint8_t* d, int32_t n) {
    payload = bytes;
    data = d;
    length = n;
    return *this;
  }
  Event& carryfile(FILE* f, int32_t p, int32_t n) {
    payload = filebytes;
    file = f;
    pos = p;
    length = n;
    return *this;
  }
  Event& carrytext(const char* n, const uint8_t* d, int32_t count) {
    payload = text;
    textname = n;
    data = d;
    length = count;
    return *this;
  }

  static constexpr int maxfields = 6;
  const char* name;
  int16_t channel = -1;  // the MIDI channel of a channel message, 0..15
  Field fields[maxfields];
  int nfields = 0;
  Payload payload = none;
  const uint8_t* data = nullptr;  // bytes and text: valid during the callback only
  int32_t length = 0;
  FILE* file = nullptr;  // filebytes: where the data were left
  int32_t pos = 0;
  const char* textname = nullptr;  // text: the library's name of the text type, or null
};

// Where an event falls: its track, its tick and its time from the file's
// tempo map.
struct Stamp {
  int16_t track;
  uint32_t tick;
  uint64_t micros;
};

class Sink {
public:
  virtual ~Sink() = default;
  virtual void header(const char* file, int16_t format, int16_t ntracks, int16_t division) = 0;
  // channel is the reader's look-ahead (0..15, -1 none, -2 several);
  // scanned is false when no look-ahead was made (the merged reader).
  virtual void track(int16_t n, int32_t length, int16_t channel, bool scanned) = 0;
  virtual void endtrack(const Stamp& at) = 0;
  virtual void event(const Stamp& at, const Event& e) = 0;
  // true once the output can no longer be written
  virtual bool failed() const = 0;
};

template <class Base>
class Dumper : public Base {
public:
  static constexpr bool merged = std::is_base_of<SmfMergedReader, Base>::value;

  // Construct detached, then open(): the merged reader reads the header
  // inside open, and only after construction do these overrides see it.
  // Every event is timed by map, whatever clock the reader keeps.
  Dumper(const char* name, Sink& sink, const SmfTempoMap& map) : Base(), name_(name), sink_(sink), map_(map) {}

  int errors = 0;

  void error(const char* text) override {
    reportplaced("error", text);
    ++errors;
  }
  // A warning is shown once a track; its repeats are counted and told at
  // the track's end (or the file's, for the merged walk).
  void warning(const char* text) override {
    if (this->curtrack_ <= 0 || this->curtrack_ > this->ntracks_) {
      reportplaced("warning", text);
      return;
    }
    long& seen = repeats_[{this->curtrack_, text}];
    if (seen++ == 0) reportplaced("warning", text);
  }
  // Tells the repeats of the warnings still pending.
  void flushwarnings() {
    for (const auto& r : repeats_) {
      if (r.second < 2) continue;
      std::string text = r.first.second + " (" + std::to_string(r.second - 1) + " more times)";
      std::string place = std::string(name_) + ": track " + std::to_string(r.first.first);
      reportproblem(place.c_str(), "warning", text.c_str());
    }
    repeats_.clear();
  }

  void header(int16_t format, int16_t ntracks, int16_t division) override {
    if (headerseen_) return;  // the merged reader reads the header twice
    headerseen_ = true;
    sink_.header(name_, format, ntracks, division);
    checkoutput();
  }
  void track(int16_t n, int32_t length, int16_t channel) override {
    sink_.track(n, length, channel, !merged);
    checkoutput();
  }
  void endtrack(int16_t) override {
    if (merged) return;  // the merged reader's framing pass, not an end in time
    flushwarnings();
    sink_.endtrack(stamp());
    checkoutput();
  }
  void event(int16_t status, int16_t length, const uint8_t* data) override {
    emit(Event("event").with("status", status, Field::hexbyte).carry(data, static_cast<uint16_t>(length)));
  }
  void fileevent(int16_t status, FILE* file, int32_t pos, int32_t length) override {
    emit(Event("event").with("status", status, Field::hexbyte).carryfile(file, pos, length));
  }
  void meta(int16_t type, int16_t length, const uint8_t* data) override {
    emit(Event("meta").with("type", type, Field::hexbyte).carry(data, static_cast<uint16_t>(length)));
  }
  // A text too long for the reader's window is still a text: its bytes are
  // read back from the file, so that its event looks as a short one does.
  void filemeta(int16_t type, FILE* file, int32_t pos, int32_t length) override {
    if (type >= 0x01 && type <= 0x0F && (this->options_ & SmfReader::plainmeta) == 0 &&
        readback(file, pos, length)) {
      emit(Event("text").with("type", type).carrytext(textname(type), held_.data(), length));
      return;
    }
    emit(Event("meta").with("type", type, Field::hexbyte).carryfile(file, pos, length));
  }
  void text(int16_t type, int16_t length, const char* name, const uint8_t* data) override {
    emit(Event("text").with("type", type).carrytext(name, data, static_cast<uint16_t>(length)));
  }
  void endoftrack() override { emit(Event("endoftrack")); }
  void channelprefix(int16_t channel) override { emit(Event("channelprefix").with("channel", channel, Field::channel)); }
  void port(int16_t port) override { emit(Event("port").with("port", port)); }
  void seqnumber(int16_t number) override { emit(Event("seqnumber").with("number", number)); }
  void smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds, int16_t frames,
                   int16_t subframes) override {
    emit(Event("smpteoffset")
             .with("rate", rate)
             .with("hours", hours)
             .with("minutes", minutes)
             .with("seconds", seconds)
             .with("frames", frames)
             .with("subframes", subframes));
  }
  void timesig(int16_t numerator, int16_t denominator, int16_t clocks, int16_t notated32nds) override {
    emit(Event("timesig")
             .with("numerator", numerator)
             .with("denominator", denominator)
             .with("clocks", clocks)
             .with("notated32nds", notated32nds));
  }
  void tempo(int32_t msperbeat) override { emit(Event("tempo").with("tempo", msperbeat, Field::tempo)); }
  void keysig(int16_t sharps, int16_t minor) override {
    emit(Event("keysig").with("sharps", sharps).with("minor", minor));
  }
  void program(int16_t channel, int16_t program) override {
    emit(Event("program").on(channel).with("program", program, Field::program));
  }
  void control(int16_t channel, int16_t controller, int16_t value) override {
    emit(Event("control").on(channel).with("controller", controller).with("value", value));
  }
  void bank(int16_t c, int16_t v) override { shorthand("bank", c, v); }
  void modulation(int16_t c, int16_t v) override { shorthand("modulation", c, v); }
  void breath(int16_t c, int16_t v) override { shorthand("breath", c, v); }
  void foot(int16_t c, int16_t v) override { shorthand("foot", c, v); }
  void portamentotime(int16_t c, int16_t v) override { shorthand("portamentotime", c, v); }
  void dataentry(int16_t c, int16_t v) override { shorthand("dataentry", c, v); }
  void volume(int16_t c, int16_t v) override { shorthand("volume", c, v); }
  void pan(int16_t c, int16_t v) override { shorthand("pan", c, v); }
  void expression(int16_t c, int16_t v) override { shorthand("expression", c, v); }
  void banklsb(int16_t c, int16_t v) override { shorthand("banklsb", c, v); }
  void sustain(int16_t c, int16_t v) override { shorthand("sustain", c, v); }
  void reverb(int16_t c, int16_t v) override { shorthand("reverb", c, v); }
  void chorus(int16_t c, int16_t v) override { shorthand("chorus", c, v); }
  void dataincrement(int16_t c, int16_t v) override { shorthand("dataincrement", c, v); }
  void datadecrement(int16_t c, int16_t v) override { shorthand("datadecrement", c, v); }
  void rpnlsb(int16_t c, int16_t v) override { shorthand("rpnlsb", c, v); }
  void rpnmsb(int16_t c, int16_t v) override { shorthand("rpnmsb", c, v); }
  void bendrange(int16_t channel, int16_t range) override {
    emit(Event("bendrange").on(channel).with("range", range));
  }
  void noteon(int16_t channel, int16_t note, int16_t velocity) override {
    emit(Event("noteon").on(channel).with("note", note, Field::note).with("velocity", velocity));
  }
  void noteoff(int16_t channel, int16_t note, int16_t velocity) override {
    emit(Event("noteoff").on(channel).with("note", note, Field::note).with("velocity", velocity));
  }
  void pitchbend(int16_t channel, int16_t value) override {
    emit(Event("pitchbend").on(channel).with("value", value));
  }
  void polyaftertouch(int16_t channel, int16_t note, int16_t pressure) override {
    emit(Event("polyaftertouch").on(channel).with("note", note, Field::note).with("pressure", pressure));
  }
  void aftertouch(int16_t channel, int16_t pressure) override {
    emit(Event("aftertouch").on(channel).with("pressure", pressure));
  }
  void songposition(int16_t position) override { emit(Event("songposition").with("position", position)); }
  void songselect(uint8_t song) override { emit(Event("songselect").with("song", song)); }
  void tunerequest() override { emit(Event("tunerequest")); }
  void timingclock() override { emit(Event("timingclock")); }
  void songstart() override { emit(Event("songstart")); }
  void songcontinue() override { emit(Event("songcontinue")); }
  void songstop() override { emit(Event("songstop")); }
  void activesensing() override { emit(Event("activesensing")); }
  void sysex(int16_t length, const uint8_t* data) override {
    emit(Event("sysex").carry(data, static_cast<uint16_t>(length)));
  }
  void filesysex(FILE* file, int32_t pos, int32_t length) override {
    emit(Event("sysex").carryfile(file, pos, length));
  }
  void xgon() override { emit(Event("xgon")); }
  void gmon() override { emit(Event("gmon")); }
  void gsreset() override { emit(Event("gsreset")); }
  void gsexit() override { emit(Event("gsexit")); }
  void largepause(int32_t delta) override {
    emit(Event("largepause").with("delta", delta));
    Base::largepause(delta);  // keeps the library's warning
  }

private:
  Stamp stamp() const {
    return Stamp{this->curtrack_, this->curticks_, map_.micros(this->curticks_, this->curtrack_)};
  }
  // "FILE: track N, tick T: KIND: TEXT" while a track is read.
  void reportplaced(const char* kind, const char* text) {
    if (this->curtrack_ <= 0 || this->curtrack_ > this->ntracks_) {
      reportproblem(name_, kind, text);
      return;
    }
    std::string place = std::string(name_) + ": track " + std::to_string(this->curtrack_) + ", tick " +
                        std::to_string(this->curticks_);
    reportproblem(place.c_str(), kind, text);
  }
  // The names the reader gives the text types it decodes.
  static const char* textname(int16_t type) {
    static const char* const names[] = {nullptr, "text", "copyright", "trackname", "instrument", "lyric",
                                        "marker", "cuepoint"};
    return type < 8 ? names[type] : nullptr;
  }
  bool readback(FILE* file, int32_t pos, int32_t length) {
    if (file == nullptr || length < 0 || std::fseek(file, pos, SEEK_SET) != 0) return false;
    held_.resize(static_cast<size_t>(length));
    return std::fread(held_.data(), 1, held_.size(), file) == held_.size();
  }
  void shorthand(const char* name, int16_t channel, int16_t value) {
    emit(Event(name).on(channel).with("value", value));
  }
  void emit(const Event& e) {
    sink_.event(stamp(), e);
    checkoutput();
  }
  // A closed pipe or a full disk ends the walk at once.
  void checkoutput() {
    if (sink_.failed()) this->stopped_ = 1;
  }

  const char* name_;
  Sink& sink_;
  const SmfTempoMap& map_;
  bool headerseen_ = false;
  std::map<std::pair<int16_t, std::string>, long> repeats_;
  std::vector<uint8_t> held_;
};

#endif
