// The reader side of smfdump: every event the library's reader delivers
// reaches a Sink as the library's typed event, timed by the file's tempo
// map. The same template serves the plain reader (track after track) and
// the merged reader (one time-ordered stream). Warnings and errors are
// shown with their place, and a warning once a track.
#ifndef NOTAFLUX_FRONTENDS_DUMPREADER_H
#define NOTAFLUX_FRONTENDS_DUMPREADER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include <notaflux/smfevent.h>
#include <notaflux/smfmergedreader.h>
#include <notaflux/smfreader.h>
#include <notaflux/smftempomap.h>

#include "cli.h"
#include "reports.h"

// Where an event falls: its track, its tick and its time from the file's
// tempo map.
struct Stamp {
  int16_t track;
  uint32_t tick;
  uint64_t micros;
};

// The kind an event is shown as: data left in the file by the reader's
// window make no difference to what a user reads.
inline SmfEvent::Kind shownkind(SmfEvent::Kind kind) {
  switch (kind) {
    case SmfEvent::Kind::fileevent: return SmfEvent::Kind::event;
    case SmfEvent::Kind::filemeta: return SmfEvent::Kind::meta;
    case SmfEvent::Kind::filesysex: return SmfEvent::Kind::sysex;
    default: return kind;
  }
}

class Sink {
public:
  virtual ~Sink() = default;
  virtual void header(const char* file, int16_t format, int16_t ntracks, int16_t division) = 0;
  // channel is the reader's look-ahead (0..15, -1 none, -2 several);
  // scanned is false when no look-ahead was made (the merged reader).
  virtual void track(int16_t n, int32_t length, int16_t channel, bool scanned) = 0;
  virtual void endtrack(const Stamp& at) = 0;
  // Every event but the framing ones (header, track, endtrack, time,
  // progress, endfile); data in the file have e.file set.
  virtual void event(const Stamp& at, const SmfEvent& e) = 0;
  // true once the output can no longer be written
  virtual bool failed() const = 0;
};

// SinkType is the sink's own class where it is final, so that every event
// reaches it through a call the compiler sees, not a virtual one.
template <class Base, class SinkType = Sink>
class Dumper : public SmfEventAdaptor<Base> {
public:
  static constexpr bool merged = std::is_base_of<SmfMergedReader, Base>::value;

  // Construct detached, then open(): the merged reader reads the header
  // inside open, and only after construction do these overrides see it.
  // Every event is timed by map, whatever clock the reader keeps; without
  // one (a sink that times the few events it needs itself) the stamps say 0.
  Dumper(const char* name, SinkType& sink, const SmfTempoMap* map) : name_(name), sink_(sink), reports_(name) {
    this->settempomap(map);
    this->ignore(SmfEvent::Kind::progress);
    this->ignore(SmfEvent::Kind::endfile);
  }

  int errors = 0;
  int warnings = 0;

  void error(const char* text) override {
    reports_.error(text, placetrack(), this->curticks_);
    ++errors;
  }
  // A warning is shown once a track; its repeats are counted and told at
  // the track's end (or the file's, for the merged walk).
  void warning(const char* text) override {
    ++warnings;
    reports_.warning(text, placetrack(), this->curticks_);
  }
  // Tells the repeats of the warnings still pending.
  void flushwarnings() { reports_.flush(); }

  void onevent(const SmfEvent& e) override {
    using K = SmfEvent::Kind;
    switch (e.kind) {
      case K::header:
        if (headerseen_) return;  // the merged reader reads the header twice
        headerseen_ = true;
        sink_.header(name_, static_cast<int16_t>(e.values[0]), static_cast<int16_t>(e.values[1]),
                     static_cast<int16_t>(e.values[2]));
        break;
      case K::track:
        sink_.track(static_cast<int16_t>(e.values[0]), e.values[1], static_cast<int16_t>(e.values[2]), !merged);
        break;
      case K::endtrack:
        if (merged) return;  // the merged reader's framing pass, not an end in time
        flushwarnings();
        sink_.endtrack(stamp(e));
        break;
      case K::filemeta:
        sendfilemeta(e);
        break;
      default:
        sink_.event(stamp(e), e);
        break;
    }
    // A closed pipe or a full disk ends the walk at once.
    if (sink_.failed()) this->stopped_ = 1;
  }

private:
  static Stamp stamp(const SmfEvent& e) { return Stamp{e.track, e.tick, e.micros}; }
  // The track being read, or 0 outside the tracks.
  int16_t placetrack() const { return this->curtrack_ > 0 && this->curtrack_ <= this->ntracks_ ? this->curtrack_ : 0; }

  // A text too long for the reader's window is still a text: its bytes are
  // read back from the file, so that its event looks as a short one does.
  void sendfilemeta(const SmfEvent& e) {
    int32_t type = e.values[0];
    if (type >= 0x01 && type <= 0x0F && (this->options_ & SmfReader::plainmeta) == 0 && readback(e)) {
      SmfEvent t = e;
      t.kind = SmfEvent::Kind::text;
      t.textname = textname(type);
      t.data = held_.data();
      t.file = nullptr;
      sink_.event(stamp(t), t);
      return;
    }
    sink_.event(stamp(e), e);
  }
  bool readback(const SmfEvent& e) {
    if (e.file == nullptr || e.length < 0 || std::fseek(e.file, e.pos, SEEK_SET) != 0) return false;
    held_.resize(static_cast<size_t>(e.length));
    return std::fread(held_.data(), 1, held_.size(), e.file) == held_.size();
  }
  // The names the reader gives the text types it decodes.
  static const char* textname(int32_t type) {
    static const char* const names[] = {nullptr, "text", "copyright", "trackname", "instrument", "lyric",
                                        "marker", "cuepoint"};
    return type < 8 ? names[type] : nullptr;
  }

  const char* name_;
  SinkType& sink_;
  bool headerseen_ = false;
  PlacedReports reports_;
  std::vector<uint8_t> held_;
};

#endif
