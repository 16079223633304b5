// SmfWriter: writes a Standard MIDI File (an "MThd" header chunk and "MTrk"
// track chunks of delta-timed events) through the stream's window, going
// back to fill in lengths and the track count when they are known.
#ifndef NOTAFLUX_SMFWRITER_H
#define NOTAFLUX_SMFWRITER_H

#include <cstdint>
#include <cstdio>

#include "smfstream.h"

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
  void time(uint32_t delta);
  uint32_t tracktime() const { return tracktime_; }
  void canceltime();

  // channel voice messages
  void noteoff(int16_t channel, int16_t note, int16_t velocity);
  void noteon(int16_t channel, int16_t note, int16_t velocity);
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

  // controller shorthands
  void bank(int16_t channel, int16_t value);
  void modulation(int16_t channel, int16_t value);
  void breath(int16_t channel, int16_t value);
  void foot(int16_t channel, int16_t value);
  void portamentotime(int16_t channel, int16_t value);
  void dataentry(int16_t channel, int16_t value);
  void volume(int16_t channel, int16_t value);
  void pan(int16_t channel, int16_t value);
  void expression(int16_t channel, int16_t value);
  void banklsb(int16_t channel, int16_t value);
  void sustain(int16_t channel, int16_t value);
  void reverb(int16_t channel, int16_t value);
  void chorus(int16_t channel, int16_t value);
  void dataincrement(int16_t channel, int16_t value);
  void datadecrement(int16_t channel, int16_t value);
  void rpnlsb(int16_t channel, int16_t value);
  void rpnmsb(int16_t channel, int16_t value);
  void bendrange(int16_t channel, int16_t semitones);

  int32_t trackpos_;
  int32_t pos_;
  int16_t ntracks_;
  int16_t runningstatus_;
  uint16_t endtrackwritten_;
  uint32_t pendingdelta_;
  uint32_t tracktime_;
  int16_t unitsperbeat_;
};

#endif
