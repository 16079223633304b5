// SmfEvent and SmfEventAdaptor: every callback of the reader as one typed
// value, so that a front end handles one event type in one function
// instead of overriding some sixty callbacks.
//
//   class Lister : public SmfEventAdaptor<SmfReader> {
//     void onevent(const SmfEvent& e) override {
//       if (e.kind == SmfEvent::Kind::noteon) std::printf("%u: %d\n", e.tick, e.values[0]);
//     }
//   };
//
// The adaptor works over SmfReader, SmfMergedReader and their subclasses;
// it overrides every event callback once and leaves error(), warning(),
// peek() and the read operations to the base.
#ifndef NOTAFLUX_SMFEVENT_H
#define NOTAFLUX_SMFEVENT_H

#include <cstdint>
#include <cstdio>

#include "smfreader.h"
#include "smftempomap.h"

namespace notaflux {

struct SmfEvent {
  // One kind per reader callback, in the callbacks' order.
  enum class Kind : uint8_t {
    header, track, endtrack, time, event, fileevent, meta, filemeta, text, endoftrack,
    channelprefix, port, seqnumber, smpteoffset, timesig, tempo, keysig, program, control,
    bank, modulation, breath, foot, portamentotime, dataentry, volume, pan, expression,
    banklsb, sustain, reverb, chorus, dataincrement, datadecrement, rpnlsb, rpnmsb, bendrange,
    noteon, noteoff, pitchbend, polyaftertouch, aftertouch, songposition, songselect,
    tunerequest, timingclock, songstart, songcontinue, songstop, activesensing, sysex,
    filesysex, xgon, gmon, gsreset, gsexit, endfile, largepause, progress,
    count  // the number of kinds
  };

  // What the library tells of each kind, indexed by the kind.
  struct KindInfo {
    const char* name;        // the callback's name, "noteon"
    bool channel;            // whether its first argument is a MIDI channel
    uint8_t count;           // how many of values[] it fills
    const char* values[6];   // their names, {"note", "velocity"}
  };
  static const KindInfo kindinfo[];

  static const char* name(Kind kind) { return info(kind).name; }
  static int valuecount(Kind kind) { return info(kind).count; }
  static const char* valuename(Kind kind, int i) { return i >= 0 && i < info(kind).count ? info(kind).values[i] : nullptr; }
  static bool haschannel(Kind kind) { return info(kind).channel; }
  static const KindInfo& info(Kind kind) {
    return kindinfo[kind < Kind::count ? static_cast<int>(kind) : 0];
  }

  Kind kind;
  int16_t track;     // curtrack_ during the call
  uint32_t tick;     // curticks_ during the call
  uint64_t micros;   // from the adaptor's tempo map; 0 without one
  int16_t channel;   // 0..15 for channel messages, -1 otherwise
  int32_t values[6];  // the other arguments, in the callback's order; only
                      // the first valuecount(kind) are set
  // bytes of event, meta, text and sysex: valid during the call only
  const uint8_t* data;
  int32_t length;  // of data, or of the data left in the file
  // fileevent, filemeta and filesysex: the data left in the file
  FILE* file;
  int32_t pos;
  const char* textname;  // text: the library's name of the type, or null
};

template <class Base>
class SmfEventAdaptor : public Base {
public:
  using Base::Base;

  // Called for every callback of the reader, with its arguments.
  virtual void onevent(const SmfEvent& e) = 0;

  // Times each event by map (which must outlive the reading); without
  // one, micros is 0 and the reader's own clocks stay in curmillis_.
  void settempomap(const SmfTempoMap* map) { map_ = map; }
  // Leaves a kind out of onevent, or takes it in again. A kind left out
  // falls back to the reader's own callback, which restates the controller
  // shorthands and the pitch-bend range as control events (and warns of a
  // large pause); the others then do nothing. Deltas are left out until
  // asked for: every event carries its tick, and a time event before each
  // one would cost the walk a good part of its speed.
  void ignore(SmfEvent::Kind kind) { ignored_ |= bit(kind); }
  void want(SmfEvent::Kind kind) { ignored_ &= ~bit(kind); }
  // Every controller as a control event: the shorthands and the pitch-bend
  // range left to the reader's defaults, which delegate to control().
  void plaincontrols() {
    for (int k = static_cast<int>(SmfEvent::Kind::bank); k <= static_cast<int>(SmfEvent::Kind::bendrange); ++k)
      ignore(static_cast<SmfEvent::Kind>(k));
  }

  void header(int16_t format, int16_t ntracks, int16_t division) override {
    deliver(make(SmfEvent::Kind::header).with(format, ntracks, division));
  }
  void track(int16_t n, int32_t length, int16_t channel) override { deliver(make(SmfEvent::Kind::track).with(n, length, channel)); }
  void endtrack(int16_t n) override { deliver(make(SmfEvent::Kind::endtrack).with(n)); }
  void time(int32_t delta) override {
    if (!ignored(SmfEvent::Kind::time)) deliver(make(SmfEvent::Kind::time).with(delta));
  }
  void event(int16_t status, int16_t length, const uint8_t* data) override {
    deliver(make(SmfEvent::Kind::event).with(status).bytes(length, data));
  }
  void fileevent(int16_t status, FILE* file, int32_t pos, int32_t length) override {
    deliver(make(SmfEvent::Kind::fileevent).with(status).infile(file, pos, length));
  }
  void meta(int16_t type, int16_t length, const uint8_t* data) override {
    deliver(make(SmfEvent::Kind::meta).with(type).bytes(length, data));
  }
  void filemeta(int16_t type, FILE* file, int32_t pos, int32_t length) override {
    deliver(make(SmfEvent::Kind::filemeta).with(type).infile(file, pos, length));
  }
  void text(int16_t type, int16_t length, const char* name, const uint8_t* data) override {
    Builder b = make(SmfEvent::Kind::text).with(type).bytes(length, data);
    b.e.textname = name;
    deliver(b);
  }
  void endoftrack() override { deliver(make(SmfEvent::Kind::endoftrack)); }
  void channelprefix(int16_t channel) override { deliver(make(SmfEvent::Kind::channelprefix).with(channel)); }
  void port(int16_t port) override { deliver(make(SmfEvent::Kind::port).with(port)); }
  void seqnumber(int16_t number) override { deliver(make(SmfEvent::Kind::seqnumber).with(number)); }
  void smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds, int16_t frames,
                   int16_t subframes) override {
    deliver(make(SmfEvent::Kind::smpteoffset).with(rate, hours, minutes, seconds, frames, subframes));
  }
  void timesig(int16_t numerator, int16_t denominator, int16_t clocks, int16_t notated32nds) override {
    deliver(make(SmfEvent::Kind::timesig).with(numerator, denominator, clocks, notated32nds));
  }
  void tempo(int32_t msperbeat) override { deliver(make(SmfEvent::Kind::tempo).with(msperbeat)); }
  void keysig(int16_t sharps, int16_t minor) override { deliver(make(SmfEvent::Kind::keysig).with(sharps, minor)); }
  void program(int16_t c, int16_t program) override { deliver(make(SmfEvent::Kind::program, c).with(program)); }
  void control(int16_t c, int16_t controller, int16_t value) override {
    deliver(make(SmfEvent::Kind::control, c).with(controller, value));
  }
  void bank(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::bank, c, v, [&] { Base::bank(c, v); }); }
  void modulation(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::modulation, c, v, [&] { Base::modulation(c, v); }); }
  void breath(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::breath, c, v, [&] { Base::breath(c, v); }); }
  void foot(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::foot, c, v, [&] { Base::foot(c, v); }); }
  void portamentotime(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::portamentotime, c, v, [&] { Base::portamentotime(c, v); }); }
  void dataentry(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::dataentry, c, v, [&] { Base::dataentry(c, v); }); }
  void volume(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::volume, c, v, [&] { Base::volume(c, v); }); }
  void pan(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::pan, c, v, [&] { Base::pan(c, v); }); }
  void expression(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::expression, c, v, [&] { Base::expression(c, v); }); }
  void banklsb(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::banklsb, c, v, [&] { Base::banklsb(c, v); }); }
  void sustain(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::sustain, c, v, [&] { Base::sustain(c, v); }); }
  void reverb(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::reverb, c, v, [&] { Base::reverb(c, v); }); }
  void chorus(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::chorus, c, v, [&] { Base::chorus(c, v); }); }
  void dataincrement(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::dataincrement, c, v, [&] { Base::dataincrement(c, v); }); }
  void datadecrement(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::datadecrement, c, v, [&] { Base::datadecrement(c, v); }); }
  void rpnlsb(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::rpnlsb, c, v, [&] { Base::rpnlsb(c, v); }); }
  void rpnmsb(int16_t c, int16_t v) override { shorthand(SmfEvent::Kind::rpnmsb, c, v, [&] { Base::rpnmsb(c, v); }); }
  void bendrange(int16_t c, int16_t range) override {
    shorthand(SmfEvent::Kind::bendrange, c, range, [&] { Base::bendrange(c, range); });
  }
  void noteon(int16_t c, int16_t note, int16_t velocity) override { deliver(make(SmfEvent::Kind::noteon, c).with(note, velocity)); }
  void noteoff(int16_t c, int16_t note, int16_t velocity) override {
    deliver(make(SmfEvent::Kind::noteoff, c).with(note, velocity));
  }
  void pitchbend(int16_t c, int16_t value) override { deliver(make(SmfEvent::Kind::pitchbend, c).with(value)); }
  void polyaftertouch(int16_t c, int16_t note, int16_t pressure) override {
    deliver(make(SmfEvent::Kind::polyaftertouch, c).with(note, pressure));
  }
  void aftertouch(int16_t c, int16_t pressure) override { deliver(make(SmfEvent::Kind::aftertouch, c).with(pressure)); }
  void songposition(int16_t position) override { deliver(make(SmfEvent::Kind::songposition).with(position)); }
  void songselect(uint8_t song) override { deliver(make(SmfEvent::Kind::songselect).with(song)); }
  void tunerequest() override { deliver(make(SmfEvent::Kind::tunerequest)); }
  void timingclock() override { deliver(make(SmfEvent::Kind::timingclock)); }
  void songstart() override { deliver(make(SmfEvent::Kind::songstart)); }
  void songcontinue() override { deliver(make(SmfEvent::Kind::songcontinue)); }
  void songstop() override { deliver(make(SmfEvent::Kind::songstop)); }
  void activesensing() override { deliver(make(SmfEvent::Kind::activesensing)); }
  void sysex(int16_t length, const uint8_t* data) override { deliver(make(SmfEvent::Kind::sysex).bytes(length, data)); }
  void filesysex(FILE* file, int32_t pos, int32_t length) override {
    deliver(make(SmfEvent::Kind::filesysex).infile(file, pos, length));
  }
  void xgon() override { deliver(make(SmfEvent::Kind::xgon)); }
  void gmon() override { deliver(make(SmfEvent::Kind::gmon)); }
  void gsreset() override { deliver(make(SmfEvent::Kind::gsreset)); }
  void gsexit() override { deliver(make(SmfEvent::Kind::gsexit)); }
  void endfile() override { deliver(make(SmfEvent::Kind::endfile)); }
  // The event, then the reader's own warning (override to silence it).
  void largepause(int32_t delta) override {
    deliver(make(SmfEvent::Kind::largepause).with(delta));
    Base::largepause(delta);
  }
  void progress(int16_t percent) override {
    if (!ignored(SmfEvent::Kind::progress)) deliver(make(SmfEvent::Kind::progress).with(percent));
  }

private:
  // Fills an event argument by argument.
  struct Builder {
    SmfEvent e;
    Builder& with() { return *this; }
    template <typename... More>
    Builder& with(int32_t v, More... more) {
      e.values[count++] = v;
      return with(more...);
    }
    // In-window data: a length handed over as int16_t counts up to 65535.
    Builder& bytes(int16_t n, const uint8_t* d) {
      e.length = static_cast<uint16_t>(n);
      e.data = d;
      return *this;
    }
    Builder& infile(FILE* f, int32_t p, int32_t n) {
      e.file = f;
      e.pos = p;
      e.length = n;
      return *this;
    }
    int count = 0;
  };

  // Only what every kind has is set: values beyond the kind's count are
  // never read, and clearing the whole event each time costs the parse a
  // good share of its speed.
  Builder make(SmfEvent::Kind kind, int16_t channel = -1) const {
    Builder b;
    b.e.kind = kind;
    b.e.track = this->curtrack_;
    b.e.tick = this->curticks_;
    b.e.micros = map_ != nullptr ? map_->micros(this->curticks_, this->curtrack_) : 0;
    b.e.channel = channel;
    b.e.data = nullptr;
    b.e.length = 0;
    b.e.file = nullptr;
    b.e.pos = 0;
    b.e.textname = nullptr;
    return b;
  }
  // A controller shorthand, or the reader's restatement of it.
  template <class Restate>
  void shorthand(SmfEvent::Kind kind, int16_t c, int16_t v, Restate restate) {
    if (ignored(kind)) restate();
    else deliver(make(kind, c).with(v));
  }
  void deliver(const Builder& b) {
    if (!ignored(b.e.kind)) onevent(b.e);
  }
  bool ignored(SmfEvent::Kind kind) const { return (ignored_ & bit(kind)) != 0; }
  static constexpr uint64_t bit(SmfEvent::Kind kind) { return uint64_t{1} << static_cast<int>(kind); }

  const SmfTempoMap* map_ = nullptr;
  uint64_t ignored_ = bit(SmfEvent::Kind::time);
};

}  // namespace notaflux

#define NOTAFLUX_SMFEVENT_DECLARED
#include "globalnames.h"

#endif
