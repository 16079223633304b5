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
  // Every warning and error of the reader where it came, each time it came,
  // in a track (track > 0) or outside one (track 0); the stream of
  // standard error shows them once a track.
  virtual void problem(bool error, int16_t track, uint32_t tick, const char* text) {
    (void)error, (void)track, (void)tick, (void)text;
  }
  // The end of a file's listing, after its last event.
  virtual void endlisting() {}
  // Whether the events are to reach the sink in the form from which the
  // library's writer gives back their bytes (see Dumper::sendwritable); a
  // sink that sets it has noteoffasnoteon(const Stamp&, const SmfEvent&)
  // too, for a note-off that is a note-on of velocity 0 in the file.
  static constexpr bool writerforms = false;
};

// SinkType is the sink's own class where it is final, so that every event
// reaches it through a call the compiler sees, not a virtual one.
template <class Base, class SinkType = Sink>
class Dumper : public SmfEventAdaptor<Base> {
public:
  static constexpr bool merged = std::is_base_of<SmfMergedReader, Base>::value;

  // Every event is timed by map, whatever clock the reader keeps; without
  // one (a sink that times the few events it needs itself) the stamps say 0.
  Dumper(const char* name, SinkType& sink, const SmfTempoMap* map) : name_(name), sink_(sink), reports_(name) {
    this->settempomap(map);
    this->ignore(SmfEvent::Kind::progress);
    this->ignore(SmfEvent::Kind::endfile);
    // the merged listing names each track, with its length, before the events
    this->framingtracks();
  }

  int errors = 0;
  int warnings = 0;

  void error(const char* text) override {
    reports_.error(text, placetrack(), this->curticks_);
    tellsink(true, text);
    ++errors;
  }
  // A warning is shown once a track; its repeats are counted and told at
  // the track's end (or the file's, for the merged walk).
  void warning(const char* text) override {
    ++warnings;
    tellsink(false, text);
    reports_.warning(text, placetrack(), this->curticks_);
  }
  // Tells the repeats of the warnings still pending.
  void flushwarnings() { reports_.flush(); }

  void onevent(const SmfEvent& e) override {
    using K = SmfEvent::Kind;
    switch (e.kind) {
      case K::header:
        sink_.header(name_, static_cast<int16_t>(e.values[0]), static_cast<int16_t>(e.values[1]),
                     static_cast<int16_t>(e.values[2]));
        break;
      case K::track:
        if constexpr (SinkType::writerforms) writerstatus(static_cast<int16_t>(e.values[0])) = 0;
        sink_.track(static_cast<int16_t>(e.values[0]), e.values[1], static_cast<int16_t>(e.values[2]), !merged);
        break;
      case K::endtrack:
        flushwarnings();
        sink_.endtrack(stamp(e));
        break;
      case K::filemeta:
        sendfilemeta(e);
        break;
      default:
        send(e);
        break;
    }
    // A closed pipe or a full disk ends the walk at once.
    if (sink_.failed()) this->stopped_ = 1;
  }

private:
  static Stamp stamp(const SmfEvent& e) { return Stamp{e.track, e.tick, e.micros}; }
  // The track being read, or 0 outside the tracks.
  int16_t placetrack() const { return this->curtrack_ > 0 && this->curtrack_ <= this->ntracks_ ? this->curtrack_ : 0; }
  bool intrack() const { return this->curtrack_ > 0 && this->curtrack_ <= this->ntracks_; }
  void tellsink(bool error, const char* text) {
    bool in = intrack();
    sink_.problem(error, in ? this->curtrack_ : 0, in ? this->curticks_ : 0, text);
  }

  void send(const SmfEvent& e) {
    if constexpr (SinkType::writerforms) sendwritable(e);
    else sink_.event(stamp(e), e);
  }

  // The events as the writer must be given them to write their bytes again
  // (smfbuild does that with a JSON listing). Two of the reader's values
  // do not say what the bytes were:
  // - A note-on of velocity 0 is a note-off to the reader. The writer
  //   writes a note-off of velocity 0 as such a note-on only right after
  //   a note-on status (its running status), and otherwise as 8n kk 00;
  //   so where no note-on status comes before it (in the writer's own
  //   order of statuses) the sink is told that it is a note-on.
  // - A time signature's denominator is 2 to the power of its byte up to
  //   2^14; beyond, the reader's 16-bit value says 0 or -32768, and the
  //   event goes on as the meta event it is, its bytes read back.
  void sendwritable(const SmfEvent& e) {
    using K = SmfEvent::Kind;
    uint8_t& noteonstatus = writerstatus(e.track);
    // the writer's status after the event
    switch (e.kind) {
      case K::noteon:
        noteonstatus = 1;
        break;
      case K::noteoff:
        if (e.values[1] != 0) {
          noteonstatus = 0;
        } else if (!noteonstatus && (this->runningstatus_ & 0xF0) == 0x90) {
          sink_.noteoffasnoteon(stamp(e), e);
          noteonstatus = 1;
          return;
        }
        break;  // 9n kk 00 after a note-on status, 8n kk 00 otherwise: as it was
      case K::timesig:
        noteonstatus = 0;
        if (e.values[1] <= 0 && sendtimesigbytes(e)) return;
        break;
      case K::event:
      case K::fileevent:
        noteonstatus = (e.values[0] & 0xF0) == 0x90;
        break;
      case K::largepause:  // no event of the file
        break;
      default:
        noteonstatus = 0;
        break;
    }
    sink_.event(stamp(e), e);
  }
  // Whether the writer's last status in the track is a note-on's; none at
  // a track's start. The merged walk keeps one for each track.
  uint8_t& writerstatus(int16_t track) {
    if constexpr (!merged) return noteonstatus_;
    size_t n = track > 0 ? static_cast<size_t>(track) : 0;
    if (n >= trackstatus_.size()) trackstatus_.resize(n + 1, 0);
    return trackstatus_[n];
  }
  // The four data bytes of the time signature just read, which end at the
  // read position, as a meta event of type 0x58.
  bool sendtimesigbytes(const SmfEvent& e) {
    uint8_t bytes[4];
    FILE* file = this->file();
    if (file == nullptr || this->readpos_ < 4 || std::fseek(file, this->readpos_ - 4, SEEK_SET) != 0 ||
        std::fread(bytes, 1, 4, file) != 4)
      return false;
    SmfEvent meta = e;
    meta.kind = SmfEvent::Kind::meta;
    meta.channel = -1;
    meta.values[0] = 0x58;
    meta.data = bytes;
    meta.length = 4;
    meta.file = nullptr;
    sink_.event(stamp(meta), meta);
    return true;
  }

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
      send(t);
      return;
    }
    send(e);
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
  PlacedReports reports_;
  std::vector<uint8_t> held_;
  uint8_t noteonstatus_ = 0;          // writerstatus of the track being read
  std::vector<uint8_t> trackstatus_;  // and of each track in the merged walk
};

#endif
