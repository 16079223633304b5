// SmfReader: reads a Standard MIDI File through the stream's window and
// hands the header, every track and every event to a virtual callback. A
// front end derives from it and overrides the callbacks it needs.
#ifndef NOTAFLUX_SMFREADER_H
#define NOTAFLUX_SMFREADER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "smfstream.h"

namespace notaflux {

class SmfReader : public SmfStream {
public:
  // Bits of options_: how events are delivered.
  enum : uint16_t {
    plaincontrol = 0x0001,       // every control change to control(); no shorthands, no bendrange
    skipevents = 0x0002,         // frame the tracks, parse no event
    plainmeta = 0x0004,          // meta events (but end of track) to meta/filemeta undecoded
    plainsysex = 0x0008,         // no comparison with the built-in sysex messages
    rawnote = 0x0010,            // note-off / note-on to event()
    rawpolyaftertouch = 0x0020,  // polyphonic key pressure to event()
    rawcontrol = 0x0040,         // control changes to event()
    rawprogram = 0x0080,         // program changes to event()
    rawaftertouch = 0x0100,      // channel pressure to event()
    rawpitchbend = 0x0200,       // pitch bend to event()
    rawsystem = 0x0400,          // system messages and meta events to event()/fileevent()
    // Not a delivery class: a large pause is still reported through
    // largepause(), but the track goes on after it (time() is called with
    // the delta) and the clocks advance by the pause instead of being
    // replaced by it. Off by default; tools that must see every event set it.
    keeppauses = 0x0800,
    // Not a delivery class either: the millisecond clock (curmillis_,
    // millirest_) is brought up to date only before a tempo change, a long
    // delta and the end of each track, not at every event. For callers that
    // do not read the clock during callbacks (a tempo map times events
    // better); the clock's value at those points is the same.
    lateclock = 0x1000
  };

  // name: a file to open for reading; or file: an open stream (read from
  // its beginning, left open). mode: SmfStream's read modes 0 and 1.
  SmfReader(const char* name = nullptr, FILE* file = nullptr, int16_t mode = 0);

  // virtual operations, in the library's fixed order
  ~SmfReader() override;
  int open(const char* name, FILE* file, int16_t mode) override;
  // close, error, warning: inherited
  virtual int readfile();
  virtual int readheader();
  virtual int readtrack(int16_t n);
  virtual int32_t readevent(int32_t end);

  // callbacks
  //
  /// The contract every callback shares: it is called synchronously from
  /// readfile() (through readheader, readtrack and readevent), with
  /// curtrack_ the track (1-based) and curticks_ the event's tick from the
  /// track's start (the merged reader: from the file's start). Channels are
  /// 0..15; data bytes are passed as read, 0..255 (values of 128 and above
  /// come with a warning). A data pointer points into the stream's window
  /// and is valid only during the call: copy what you keep. Data too large
  /// for the window come as a FILE, a position and a length instead; the
  /// callback may read and move the FILE. Setting stopped_ in a callback
  /// ends the reading: the reader tests it after header(), after each
  /// time() and after each event, and readfile() then returns 0.
  /// SmfMergedReader reads the header inside its constructor: a subclass
  /// that wants its own error() or header() constructs it detached (no
  /// name) and calls open() itself.

  /// Each callback is declared from its row in smfkinds.def, which says
  /// what it delivers, in the order of the rows.
#define NOTAFLUX_KIND(kind, family, payload, copier, parameters, values, names) virtual void kind parameters;
#include "smfkinds.def"
  /// Every byte the reader reads: n bytes at readpos_, or null. Override
  /// to serve bytes from elsewhere (the reader then takes no short cuts).
  virtual const uint8_t* peek(uint16_t n);

  // byte readers
  const uint8_t* readbytes(uint16_t n);
  int16_t readbyte();
  uint16_t readshort();
  uint32_t readtriple();
  uint32_t readlong();
  uint32_t readvarlen();
  int skip(int32_t n);
  void seek(int32_t pos);

  // framing
  int32_t findheader();
  int16_t scanchannel(uint32_t length);
  void settrackchannel(int16_t channel);
  int32_t seektrack(int16_t n);
  int32_t measuresysex(int32_t max);

  // clocks and conversions
  void advancetime(uint32_t delta);
  // The tick time of the millisecond clock reading (millis, rest), counted
  // from the current clocks: curticks_ plus (or, for an earlier reading,
  // minus) the whole ticks in the distance. With tempo_ 0 every tick lasts
  // no time, no whole tick can be counted, and curticks_ is returned.
  uint32_t tickatmillis(uint32_t millis, uint32_t rest);
  // Ticks to microseconds and back at one tempo, in 32 bits: a result
  // that does not fit is UINT32_MAX (about 71 minutes of microseconds).
  // SmfTempoMap answers exactly, in 64 bits, across tempo changes.
  uint32_t unitstotime(uint32_t units, uint32_t msperbeat) const;
  uint32_t timetounits(uint32_t time, uint32_t msperbeat) const;

  static const char* readerversion();

  // Ways in beyond a name or an open FILE; each ends in the virtual open()
  // with a FILE that the reader then owns, so that every reader reads them
  // exactly as it reads a file of the same bytes. Each returns what open()
  // returns, and reports a failure to get at the data through error() as
  // "cannot open NAME: REASON".
  // Bytes in memory, of any size; not copied, so they must outlive the
  // reading.
  int openmemory(const uint8_t* data, size_t size, int16_t mode = readwindow);
  // A path of any kind: a regular file as open() takes it; a FIFO, pipe or
  // device, which cannot be sought, read whole first into an anonymous
  // temporary file ("-" is standard input); a directory is refused.
  int openpath(const char* name, int16_t mode = readwindow);
  // A stream that may not seek (standard input, a pipe), read to its end
  // first; the caller keeps it.
  int openstream(FILE* stream, const char* name, int16_t mode = readwindow);

  uint16_t options_;
  int16_t format_;
  int16_t ntracks_;
  int16_t unitsperbeat_;
  int16_t curtrack_;
  int16_t trackchannel_;
  uint32_t curticks_;   // ticks from the track's start
  uint32_t curmillis_;  // the reader's own clock: whole milliseconds
  uint32_t millirest_;  // and the rest, in 1/millidivisor_ ms
  int32_t millidivisor_;
  uint32_t tempo_;
  int16_t lastpercent_;
  int16_t runningstatus_;
  uint32_t chunklength_;
  uint8_t trackdone_;
  uint8_t stopped_;
  int32_t chunkstart_;
  int32_t eventstart_;
  int32_t readpos_;
  uint8_t varlensize_;

  // The byte readers' short cut, for the event parser as much as for the
  // reader itself. While peek is SmfReader's own (directpeek_, settled at
  // the start of each track walk), bytes that lie wholly in the stream's
  // current window are taken from it straight, exactly as SmfReader::peek
  // would hand them out; any other request, and every request when a
  // derived class overrides peek, goes through the virtual peek.
  const uint8_t* windowpeek(uint16_t n) const { return inwindow(n) ? buffer_ + windowoffset() : nullptr; }
  // windowpeek's test alone, and where the read position lies in the window
  // when it passes: a walk that tests this need not test a pointer.
  bool inwindow(uint16_t n) const { return directpeek_ && readpos_ >= bufpos_ && windowoffset() + n <= buffill_; }
  uint32_t windowoffset() const { return static_cast<uint32_t>(readpos_) - static_cast<uint32_t>(bufpos_); }
  // peek(n), and readbytes(n) and readbyte(), by the short cut when it applies.
  const uint8_t* peekbytes(uint16_t n) {
    const uint8_t* p = windowpeek(n);
    return p != nullptr ? p : peek(n);
  }
  const uint8_t* takebytes(uint16_t n) {
    const uint8_t* p = windowpeek(n);
    if (p == nullptr) return readbytes(n);
    readpos_ += n;
    return p;
  }
  int16_t takebyte() {
    const uint8_t* p = windowpeek(1);
    if (p == nullptr) return readbyte();
    ++readpos_;
    return p[0];
  }

protected:
  // For a reader that walks the events in an order of its own (the merged
  // reader), whose peek answers from the stream's window whatever that
  // window holds: whether the byte readers may take from it straight, as
  // readtrack settles it for the plain walk.
  void setdirectpeek(bool on) { directpeek_ = on ? 1 : 0; }

private:
  void reportprogress();
  // Whether the share of the file read is still the one last reported.
  bool progressknown() const {
    return static_cast<uint64_t>(readpos_ - progresslow_) < progressspan_ && lastpercent_ == progresspercent_ &&
           length_ == progresslength_;
  }
  // advancetime(delta) for the common case, a delta below 1000 ticks (too
  // short for a pause) under the tempo last seen; false, and nothing done,
  // otherwise.
  bool quickclock(uint32_t delta);
  // advancetime(delta) without the large-pause rule.
  void addmillis(uint32_t delta);
  template <bool Late, bool Time>
  bool walkevents(int64_t trueend, int32_t end);

public:
  // Puts the ticks that lateclock held back on the clock.
  void catchupclock() {
    if (lateticks_ != 0) {
      uint32_t ticks = lateticks_;
      lateticks_ = 0;
      addmillis(ticks);
    }
  }

private:
  uint32_t lateticks_ = 0;  // ticks not yet on the clock (lateclock)

  // The virtual table entries of SmfReader's own peek, readevent and time,
  // taken while the constructor runs (0 where an entry cannot be read), and
  // whether the object's are still these.
  uintptr_t ownpeek_;
  uintptr_t ownreadevent_;
  uintptr_t owntime_;
  uint8_t directpeek_;
  uint8_t directreadevent_;
  uint8_t owntimeonly_;  // time() is SmfReader's, which does nothing, and is not called
  // The read positions [progresslow_, progresslow_ + progressspan_) that give the share
  // progresspercent_ of a file of progresslength_ bytes.
  int64_t progresslow_;
  uint64_t progressspan_;
  int32_t progresslength_;
  int16_t progresspercent_;
  // tempo_ / millidivisor_ and tempo_ % millidivisor_ for the pair last used.
  uint32_t clocktempo_;
  uint32_t clockdivisor_;
  uint32_t clockquotient_;
  uint32_t clockremainder_;
  uint64_t clockreciprocal_;  // UINT64_MAX / clockdivisor_
};

}  // namespace notaflux

#define NOTAFLUX_SMFREADER_DECLARED
#include "globalnames.h"

#endif
