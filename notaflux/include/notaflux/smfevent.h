// SmfEvent and SmfEventAdaptor: every callback of the reader as one typed
// value, so that a front end handles one event type in one function
// instead of overriding some sixty callbacks; SmfEventVisitor: the same
// events by family. The kinds, their values and families are the rows of
// smfkinds.def.
//
//   class Lister : public SmfEventAdaptor<SmfReader> {
//     void onevent(const SmfEvent& e) override {
//       if (e.kind == SmfEvent::Kind::noteon) std::printf("%u: %d\n", e.tick, e.values[0]);
//     }
//   };
//
// The adaptor works over SmfReader, SmfMergedReader and their subclasses;
// it overrides every event callback once and leaves error(), warning(),
// peek() and the read operations to the base. Over either reader a walk
// delivers the header once, then the tracks' events: the merged reader's
// header read in open() and its framing pass (every track framed before
// the first event) are left out, unless everycall() asks for each
// callback as the reader makes it. A walk keeps long pauses and holds the
// reader's own clock back (keeppauses | lateclock), as every program of
// the library reads; set options_ after construction to choose others.
// For the plain loop over a file's events, see smfevents.h.
#ifndef NOTAFLUX_SMFEVENT_H
#define NOTAFLUX_SMFEVENT_H

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "smfmergedreader.h"
#include "smfreader.h"
#include "smftempomap.h"

namespace notaflux {

struct SmfEvent {
  // The families of kinds (smfkinds.def), and any, the root of them all:
  // a caller that handles a family in one place asks for the family of a
  // kind, or derives from SmfEventVisitor below.
  enum class Family : uint8_t {
#define NOTAFLUX_FAMILY(family, parent) family,
#include "smfkinds.def"
    any
  };
  // One kind per reader callback, in the callbacks' order.
  enum class Kind : uint8_t {
#define NOTAFLUX_KIND(kind, family, payload, copier, parameters, values, names) kind,
#include "smfkinds.def"
    count  // the number of kinds
  };
  // What an event carries besides its values: bytes in data and length,
  // data left in the file (file, pos, length), or bytes and textname.
  enum class Payload : uint8_t { none, bytes, infile, text };

  // What the library tells of each kind, indexed by the kind.
  struct KindInfo {
    const char* name;        // the callback's name, "noteon"
    bool channel;            // whether its first argument is a MIDI channel
    uint8_t count;           // how many of values[] it fills
    const char* values[6];   // their names, {"note", "velocity"}
    Family family;
    Payload payload;
    int16_t controller;  // a shorthand's controller number; -1 for the others
  };
  static const KindInfo kindinfo[];

  static const char* name(Kind kind) { return info(kind).name; }
  static int valuecount(Kind kind) { return info(kind).count; }
  static const char* valuename(Kind kind, int i) { return i >= 0 && i < info(kind).count ? info(kind).values[i] : nullptr; }
  static bool haschannel(Kind kind) { return info(kind).channel; }
  static Family family(Kind kind) { return info(kind).family; }
  static Payload payload(Kind kind) { return info(kind).payload; }
  static int16_t controller(Kind kind) { return info(kind).controller; }
  static const KindInfo& info(Kind kind) {
    return kindinfo[kind < Kind::count ? static_cast<int>(kind) : 0];
  }
  // "channel", "shorthand", ..., "any"
  static const char* familyname(Family family);
  // The family that a family's events fall back to (shorthand: channel);
  // any for the others, and for any itself.
  static Family parent(Family family);
  // Whether a kind is of the family or of one of its descendants.
  static bool belongs(Kind kind, Family family) {
    for (Family f = SmfEvent::family(kind);; f = parent(f)) {
      if (f == family) return true;
      if (f == Family::any) return false;
    }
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

namespace detail {

// What an adaptor keeps beside the reader: the kinds it leaves out (a bit
// per kind), its tempo map, and whether it leaves out the merged reader's
// extra readings (see SmfEventGate).
template <class Base>
class SmfEventState : public Base {
public:
  using Base::Base;

  // Called for every callback of the reader, with its arguments.
  virtual void onevent(const SmfEvent& e) = 0;

  // A walk of the whole file, timed by the file's own tempo map where the
  // adaptor was asked to read one (timebyfile).
  int readfile() override {
    if (readsmap_ && this->file() != nullptr) {
      ownmap_.read(this->file());
      map_ = &ownmap_;
    }
    return Base::readfile();
  }

protected:
  static constexpr uint64_t bit(SmfEvent::Kind kind) { return uint64_t{1} << static_cast<int>(kind); }
  static constexpr uint16_t lateoptions = SmfReader::keeppauses | SmfReader::lateclock;
  // The adaptor's options set beside the reader's (which the base
  // constructor cleared); deltas are left out until asked for.
  uint64_t takedefaults() {
    this->options_ = static_cast<uint16_t>(this->options_ | lateoptions);
    return bit(SmfEvent::Kind::time);
  }
  uint64_t ignored_ = takedefaults();
  bool gated_ = true;  // everycall() clears it
  bool framingtracks_ = false;
  bool readsmap_ = false;
  const SmfTempoMap* map_ = nullptr;
  SmfTempoMap ownmap_;
  // the header read in the merged reader's open, held back for a walk
  // that will not read it again
  bool holdingheader_ = false;
  SmfEvent heldheader_{};
};

// Over the merged reader, the two readings it makes besides the walk's
// are left out: the header in open(), and the framing pass in
// beginmerge() (whose header comes through, being the walk's; its track
// and endtrack events do not). The kinds are left out by swapping the mask
// around the call, so that the events cost nothing more.
template <class Base, bool Merged = std::is_base_of<SmfMergedReader, Base>::value>
class SmfEventGate : public SmfEventState<Base> {
public:
  using SmfEventState<Base>::SmfEventState;
};

template <class Base>
class SmfEventGate<Base, true> : public SmfEventState<Base> {
  using State = SmfEventState<Base>;

public:
  using State::State;

  int open(const char* name, FILE* file, int16_t mode) override {
    const uint64_t saved = this->ignored_;
    this->heldheader_.kind = SmfEvent::Kind::count;  // none read yet
    if (this->gated_ && !(saved & State::bit(SmfEvent::Kind::header))) {
      this->ignored_ |= State::bit(SmfEvent::Kind::header);
      this->holdingheader_ = true;
    }
    const int result = State::open(name, file, mode);
    this->ignored_ = saved;
    this->holdingheader_ = false;
    return result;
  }
  // A file without tracks has no walk to read the header again: the one
  // open read comes now.
  int beginmerge() override {
    if (this->nextpos_ == nullptr && this->heldheader_.kind == SmfEvent::Kind::header) this->onevent(this->heldheader_);
    this->heldheader_.kind = SmfEvent::Kind::count;
    const uint64_t saved = this->ignored_;
    if (this->gated_) {
      this->ignored_ |= State::bit(SmfEvent::Kind::endtrack);
      if (!this->framingtracks_) this->ignored_ |= State::bit(SmfEvent::Kind::track);
    }
    const int result = State::beginmerge();
    this->ignored_ = saved;
    return result;
  }
};

}  // namespace detail

template <class Base>
class SmfEventAdaptor : public detail::SmfEventGate<Base> {
  using Gate = detail::SmfEventGate<Base>;

public:
  using Gate::Gate;

  // Times each event by map (which must outlive the reading); without
  // one, micros is 0 and the reader's own clocks stay in curmillis_.
  void settempomap(const SmfTempoMap* map) {
    this->map_ = map;
    this->readsmap_ = false;
  }
  // Times each event by the file's own tempo map, which the adaptor reads
  // when the walk begins (a pass of its own over the file's tracks).
  void timebyfile() { this->readsmap_ = true; }
  // Leaves a kind out of onevent, or takes it in again. A kind left out
  // falls back to the reader's own callback, which restates the controller
  // shorthands and the pitch-bend range as control events (and warns of a
  // large pause); the others then do nothing. Deltas are left out until
  // asked for: every event carries its tick, and a time event before each
  // one would cost the walk a good part of its speed.
  void ignore(SmfEvent::Kind kind) { this->ignored_ |= bit(kind); }
  void want(SmfEvent::Kind kind) { this->ignored_ &= ~bit(kind); }
  // Every kind of a family and of its descendants (meta: text too), left
  // out or taken in.
  void ignore(SmfEvent::Family family) { this->ignored_ |= bits(family); }
  void want(SmfEvent::Family family) { this->ignored_ &= ~bits(family); }
  // Every controller as a control event: the shorthands and the pitch-bend
  // range left to the reader's defaults, which delegate to control().
  void plaincontrols() { ignore(SmfEvent::Family::shorthand); }
  // Every callback as the reader makes it, with the reader's own options:
  // the merged reader's header in open() and its framing pass too. For a
  // log of the reader itself.
  void everycall() {
    this->options_ = static_cast<uint16_t>(this->options_ & ~Gate::lateoptions);
    this->gated_ = false;
  }
  // The merged reader's framing pass tells each track's number, length and
  // channel before the first event, and nowhere else: asked for, those come
  // as track events (their ends, which are no ends in time, do not).
  void framingtracks() { this->framingtracks_ = true; }

  // Every callback, made from its row in smfkinds.def: the event, unless
  // its kind is left out. A shorthand left out goes to the reader's own
  // restatement; a large pause is delivered, then warned of by the
  // reader's own callback (override largepause to silence it).
#define NOTAFLUX_ADAPT(kind, family, payload, values) \
  this->onevent(make(SmfEvent::Kind::kind, NOTAFLUX_ADAPT_CHANNEL_##family).with values NOTAFLUX_ADAPT_##payload.e)
#define NOTAFLUX_KIND(kind, family, payload, copier, parameters, values, names)                            \
  void kind parameters override {                                                                          \
    if (!ignored(SmfEvent::Kind::kind)) NOTAFLUX_ADAPT(kind, family, payload, values);                     \
    else if (SmfEvent::Kind::kind == SmfEvent::Kind::header && this->holdingheader_)                       \
      this->heldheader_ = make(SmfEvent::Kind::kind, NOTAFLUX_ADAPT_CHANNEL_##family).with values.e; \
  }
#define NOTAFLUX_RESTATES(kind, family, payload, copier, parameters, values, names)     \
  void kind parameters override {                                                       \
    if (ignored(SmfEvent::Kind::kind)) Base::kind(channel, NOTAFLUX_ADAPT_LIST values); \
    else NOTAFLUX_ADAPT(kind, family, payload, values);                                 \
  }
#define NOTAFLUX_WARNS(kind, family, payload, copier, parameters, values, names)       \
  void kind parameters override {                                                      \
    if (!ignored(SmfEvent::Kind::kind)) NOTAFLUX_ADAPT(kind, family, payload, values); \
    Base::kind values;                                                                 \
  }
#define NOTAFLUX_ADAPT_LIST(...) __VA_ARGS__
#define NOTAFLUX_ADAPT_CHANNEL_framing -1
#define NOTAFLUX_ADAPT_CHANNEL_raw -1
#define NOTAFLUX_ADAPT_CHANNEL_meta -1
#define NOTAFLUX_ADAPT_CHANNEL_text -1
#define NOTAFLUX_ADAPT_CHANNEL_channel channel
#define NOTAFLUX_ADAPT_CHANNEL_shorthand channel
#define NOTAFLUX_ADAPT_CHANNEL_system -1
#define NOTAFLUX_ADAPT_CHANNEL_sysex -1
#define NOTAFLUX_ADAPT_none
#define NOTAFLUX_ADAPT_bytes .bytes(length, data)
#define NOTAFLUX_ADAPT_infile .infile(file, pos, length)
#define NOTAFLUX_ADAPT_text .bytes(length, data).named(name)
#include "smfkinds.def"
#undef NOTAFLUX_ADAPT
#undef NOTAFLUX_ADAPT_LIST
#undef NOTAFLUX_ADAPT_CHANNEL_framing
#undef NOTAFLUX_ADAPT_CHANNEL_raw
#undef NOTAFLUX_ADAPT_CHANNEL_meta
#undef NOTAFLUX_ADAPT_CHANNEL_text
#undef NOTAFLUX_ADAPT_CHANNEL_channel
#undef NOTAFLUX_ADAPT_CHANNEL_shorthand
#undef NOTAFLUX_ADAPT_CHANNEL_system
#undef NOTAFLUX_ADAPT_CHANNEL_sysex
#undef NOTAFLUX_ADAPT_none
#undef NOTAFLUX_ADAPT_bytes
#undef NOTAFLUX_ADAPT_infile
#undef NOTAFLUX_ADAPT_text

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
    Builder& named(const char* name) {
      e.textname = name;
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
    b.e.micros = this->map_ != nullptr ? this->map_->micros(this->curticks_, this->curtrack_) : 0;
    b.e.channel = channel;
    b.e.data = nullptr;
    b.e.length = 0;
    b.e.file = nullptr;
    b.e.pos = 0;
    b.e.textname = nullptr;
    return b;
  }
  bool ignored(SmfEvent::Kind kind) const { return (this->ignored_ & bit(kind)) != 0; }
  using Gate::bit;
  static uint64_t bits(SmfEvent::Family family) {
    uint64_t all = 0;
    for (int k = 0; k < static_cast<int>(SmfEvent::Kind::count); ++k)
      if (SmfEvent::belongs(static_cast<SmfEvent::Kind>(k), family)) all |= bit(static_cast<SmfEvent::Kind>(k));
    return all;
  }
  static_assert(static_cast<int>(SmfEvent::Kind::count) <= 64, "a bit of ignored_ for every kind");
};

// The typed events by family: each event goes to the handler of its
// kind's family, and a handler not overridden hands it on to its parent
// family's (a controller shorthand to visitchannel, a text event to
// visitmeta), and from there to visitany, which does nothing. A caller
// overrides one handler for a whole family:
//
//   class Channels : public SmfEventVisitor<SmfReader> {
//     void visitchannel(const SmfEvent& e) override { ... }  // shorthands too
//   };
//
// A shorthand arrives with its own kind (volume, bank, ...); plaincontrols()
// makes every controller a control event instead.
template <class Base>
class SmfEventVisitor : public SmfEventAdaptor<Base> {
public:
  using SmfEventAdaptor<Base>::SmfEventAdaptor;

  void onevent(const SmfEvent& e) override {
    switch (SmfEvent::family(e.kind)) {
#define NOTAFLUX_FAMILY(family, parent) \
  case SmfEvent::Family::family:        \
    visit##family(e);                   \
    break;
#include "smfkinds.def"
      case SmfEvent::Family::any: visitany(e); break;
    }
  }

#define NOTAFLUX_FAMILY(family, parent) \
  virtual void visit##family(const SmfEvent& e) { visit##parent(e); }
#include "smfkinds.def"
  virtual void visitany(const SmfEvent& e) { (void)e; }
};

}  // namespace notaflux

#define NOTAFLUX_SMFEVENT_DECLARED
#include "globalnames.h"

#endif
