// SmfWriter: writes a Standard MIDI File (an "MThd" header chunk and "MTrk"
// track chunks of delta-timed events) through the stream's window, going
// back to fill in lengths and the track count when they are known.
#ifndef NOTAFLUX_SMFWRITER_H
#define NOTAFLUX_SMFWRITER_H

#include <cstdint>
#include <cstdio>

#include "smfstream.h"

namespace notaflux {

// While nonzero, repeated note-on / note-off status bytes are left out
// (running status). Starts at 1.
extern int16_t userunningstatus;

class SmfWriter : public SmfStream {
public:
  // Creates (or empties) filename; with file given, writes into that open
  // file from position 0 instead and leaves it open. file() tells whether a
  // file is attached.
  explicit SmfWriter(const char* filename, FILE* file = nullptr);

  // virtual operations, in the library's fixed order
  // The destructor completes the file (see finish).
  ~SmfWriter() override;
  int open(const char* name, FILE* file, int16_t mode) override;
  // close, error, warning: inherited
  virtual void channelprefix(int16_t channel);
  virtual void port(int16_t port);
  virtual void seqnumber(int16_t number);
  virtual void smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                           int16_t frames, int16_t subframes);
  virtual void keysig(int16_t sharps, int16_t minor);
  virtual void largepause(uint32_t delta);

  // Completes the file: the header's track count becomes the number of
  // tracks begun, an open track is ended, the stream is flushed and closed.
  // The destructor does it; a subclass that overrides error() calls it from
  // its own destructor (or the owner calls it before destruction) so that a
  // failure while closing reaches the override. Later calls do nothing.
  void finish();

  // file framing
  void header(int16_t format, int16_t ntracks, int16_t unitsperbeat);
  void track();
  void endtrack();
  int16_t ntracks() const { return ntracks_; }
  int16_t unitsperbeat() const { return unitsperbeat_; }

  // positions
  int32_t getpos() const { return pos_; }
  void setpos(int32_t pos);

  // byte encoders
  void putbytes(uint16_t n, const uint8_t* data);
  void putbyte(int32_t value);
  void put16(int32_t value);
  void put24(int32_t value);
  void put32(uint32_t value);
  void putvarlen(uint32_t value);
  void putdelta();
  void putcode(int16_t code);
  void putfilebytes(FILE* file, int32_t offset, int32_t length);

  // delta times
  inline void time(uint32_t delta);
  uint32_t tracktime() const { return tracktime_; }
  void canceltime();
  // time() for a delta that largepause reports first, out of line so that
  // the common delta's inline code saves no registers for the call.
  void timeafterpause(uint32_t delta);

  // channel voice messages; here and in the system common messages a data
  // byte is the low 8 bits of its argument, and one above 127 is reported
  // through warning and written as 127
  inline void noteoff(int16_t channel, int16_t note, int16_t velocity);
  inline void noteon(int16_t channel, int16_t note, int16_t velocity);
  void polyaftertouch(int16_t channel, int16_t note, int16_t pressure);
  void control(int16_t channel, int16_t controller, int16_t value);
  void program(int16_t channel, int16_t program);
  void aftertouch(int16_t channel, int16_t pressure);
  void pitchbend(int16_t channel, int16_t value);

  // system common and real-time messages
  void songposition(int16_t position);
  void songselect(int16_t song);
  void tunerequest();
  void timingclock();
  void songstart();
  void songcontinue();
  void songstop();
  void activesensing();

  // meta events
  void meta(int16_t type, uint16_t length, const uint8_t* data);
  void text(int16_t type, uint16_t length, const char* text);
  void filemeta(int16_t type, FILE* file, int32_t offset, int32_t length);
  void tempo(uint32_t msperbeat);
  void timesig(int16_t numerator, int16_t denom, int16_t clocksperclick, int16_t notated32nds);

  // system exclusive
  void sysex(uint16_t length, const uint8_t* data);
  void filesysex(FILE* file, int32_t offset, int32_t length);
  void gmon();
  void gsreset();
  void gsexit();
  void xgon();

  // raw events
  void event(int16_t status, uint16_t length, const uint8_t* data);
  void fileevent(int16_t status, FILE* file, int32_t offset, int32_t length);

  // controller shorthands: those of smfkinds.def, each a control change
  // of its controller, and the pitch-bend range
#define NOTAFLUX_SHORTHAND(kind, controller, copier) void kind(int16_t channel, int16_t value);
#include "smfkinds.def"
  void bendrange(int16_t channel, int16_t semitones);

  // Note events are the bulk of every file, so the common case is written
  // here, inline: a valid channel, a pending delta of one byte, and room
  // right behind the window's pending bytes at the end of the data. It
  // returns false, having changed nothing, in every other case (a data
  // byte above 127 among them), which putnote takes with the same result.
  inline bool quicknote(int16_t status, int16_t channel, int16_t note, int16_t velocity);
  void putnote(int16_t status, int16_t channel, int16_t note, int16_t velocity);

  int32_t trackpos_;
  int32_t pos_;
  int16_t ntracks_;
  int16_t runningstatus_;
  uint16_t endtrackwritten_;
  uint32_t pendingdelta_;
  int16_t unitsperbeat_;
  // Not next to pendingdelta_: time() adds the delta to both, and two
  // neighbours would be updated as one 64-bit load and store, after which
  // the next time() waits for the event's narrower store of the pending
  // delta, which costs more than the whole event. Measured with
  // bench/writer_bench --benchmark_filter=Writer/40000000 on x86_64 with
  // GCC 12, three alternating runs: 256-350 ms apart, 450-538 ms side by
  // side.
  uint32_t tracktime_;
};

inline void SmfWriter::time(uint32_t delta) {
  if (delta >= 0x1000000u) {
    timeafterpause(delta);
    return;
  }
  pendingdelta_ += delta;
  tracktime_ += delta;
}

inline bool SmfWriter::quicknote(int16_t status, int16_t channel, int16_t note, int16_t velocity) {
  const uint32_t pos = static_cast<uint32_t>(pos_);
  const uint32_t delta = pendingdelta_;
  // Where pos falls in the window: the window's fill when the window ends
  // at pos. Taken from pos, so that the fill stored below does not wait on
  // the one the event before stored. A writer's stream is always opened
  // for writing, so a window is all it takes.
  const uint32_t fill = pos - static_cast<uint32_t>(bufpos_);
  const uint32_t largest = 4;
  if (static_cast<uint16_t>(channel) >= 16 || delta >= 0x80 || ((note | velocity) & 0x80) != 0 ||
      pos != static_cast<uint32_t>(length_) ||
      fill != buffill_ || fill + largest > bufsize_ || pos > INT32_MAX - largest || buffer_ == nullptr)
    return false;
  // A note status is at most 0x9F, so running status applies to it; runs
  // of notes sharing one status are the common case.
  uint8_t* p = buffer_ + fill;
  uint16_t n = 3;
  p[0] = static_cast<uint8_t>(delta);
  if (userunningstatus != 0 && status == runningstatus_) {
    p[1] = static_cast<uint8_t>(note);
    p[2] = static_cast<uint8_t>(velocity);
  } else {
    p[1] = static_cast<uint8_t>(status);
    p[2] = static_cast<uint8_t>(note);
    p[3] = static_cast<uint8_t>(velocity);
    runningstatus_ = status;
    n = 4;
  }
  pendingdelta_ = 0;
  buffill_ = static_cast<uint16_t>(fill + n);
  length_ = static_cast<int32_t>(pos + n);
  pos_ = static_cast<int32_t>(pos + n);
  return true;
}

inline void SmfWriter::noteon(int16_t channel, int16_t note, int16_t velocity) {
  const int16_t status = static_cast<int16_t>(0x90 + channel);
  if (!quicknote(status, channel, note, velocity)) putnote(status, channel, note, velocity);
}

// A note-off of velocity 0 right behind any note-on is written as a note-on
// of velocity 0, which ends the note as well and may share the status byte.
inline void SmfWriter::noteoff(int16_t channel, int16_t note, int16_t velocity) {
  const bool afternoteon = (static_cast<uint16_t>(runningstatus_) & 0xFFF0u) == 0x90;
  const int16_t status = static_cast<int16_t>((velocity == 0 && afternoteon ? 0x90 : 0x80) + channel);
  if (!quicknote(status, channel, note, velocity)) putnote(status, channel, note, velocity);
}

}  // namespace notaflux

#define NOTAFLUX_SMFWRITER_DECLARED
#include "globalnames.h"

#endif
