// SmfCopier: a reader whose callbacks write every event to an SmfWriter
// that the caller owns, through a 16-entry channel table.
#ifndef NOTAFLUX_SMFCOPIER_H
#define NOTAFLUX_SMFCOPIER_H

#include <cstdint>
#include <cstdio>

#include "smfreader.h"
#include "smfwriter.h"

namespace notaflux {

// Reading drives the copy: the reader's walk calls these overrides in file order, and dest_
// decides where their output goes. A caller sets the destination with setdest, opens a source and
// reads it, and the events then pass on as they are met. Callbacks not overridden here, such as
// endoftrack, rpnlsb, bendrange and endfile, keep the reader's own behaviour.
class SmfCopier : public SmfReader {
public:
  SmfCopier(const char* name = nullptr, FILE* file = nullptr, int16_t mode = 0);
  ~SmfCopier() override;
  int open(const char* name, FILE* file, int16_t mode) override;

  // Stores the bare pointer, so the writer has to stay alive until the reading ends or cleardest
  // is called.
  void setdest(SmfWriter* writer) { dest_ = writer; }
  void cleardest() { dest_ = nullptr; }
  SmfWriter* getdest() const { return dest_; }
  void mapchannel(int16_t channel, int16_t newchannel);
  void ignorechannel(int16_t channel);

  // callbacks that write to the destination
  void header(int16_t format, int16_t ntracks, int16_t unitsperbeat) override;
  void track(int16_t n, int32_t length, int16_t channel) override;
  void endtrack(int16_t n) override;
  // Inline: a delta comes before every event, so that an override that
  // adds to it writes the delta without a further call.
  void time(int32_t delta) override {
    // With no destination the delta is dropped and the reading goes on. Deltas are relative, so a
    // subclass that leaves out an event must carry its delta over: dropping one at 96 before one
    // at 24 means writing 120, or all later events in the track move earlier.
    if (dest_ != nullptr) dest_->time(static_cast<uint32_t>(delta));
  }
  // The length is 16 bits wide and counts up to 65535, so 40000 arrives as -25536; cast it to
  // uint16_t before use.
  void event(int16_t status, int16_t length, const uint8_t* data) override;
  // Data left in the file comes as a position and a 32-bit length instead of a pointer.
  void fileevent(int16_t status, FILE* file, int32_t pos, int32_t length) override;
  void meta(int16_t type, int16_t length, const uint8_t* data) override;
  void filemeta(int16_t type, FILE* file, int32_t pos, int32_t length) override;
  void text(int16_t type, int16_t length, const char* name, const uint8_t* data) override;
  void channelprefix(int16_t channel) override;
  void port(int16_t port) override;
  void seqnumber(int16_t number) override;
  void smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                   int16_t frames, int16_t subframes) override;
  void timesig(int16_t numerator, int16_t denominator, int16_t clocks, int16_t notated32nds) override;
  void tempo(int32_t msperbeat) override;
  void keysig(int16_t sharps, int16_t minor) override;
  void program(int16_t channel, int16_t program) override;
  // Also receives the RPN controllers and pitch-bend range, which the reader's defaults restate as
  // control events.
  void control(int16_t channel, int16_t controller, int16_t value) override;
  void bank(int16_t channel, int16_t value) override;
  void modulation(int16_t channel, int16_t value) override;
  void breath(int16_t channel, int16_t value) override;
  void foot(int16_t channel, int16_t value) override;
  void portamentotime(int16_t channel, int16_t value) override;
  void dataentry(int16_t channel, int16_t value) override;
  void volume(int16_t channel, int16_t value) override;
  void pan(int16_t channel, int16_t value) override;
  void expression(int16_t channel, int16_t value) override;
  void banklsb(int16_t channel, int16_t value) override;
  void sustain(int16_t channel, int16_t value) override;
  void reverb(int16_t channel, int16_t value) override;
  void chorus(int16_t channel, int16_t value) override;
  void dataincrement(int16_t channel, int16_t value) override;
  void datadecrement(int16_t channel, int16_t value) override;
  void noteon(int16_t channel, int16_t note, int16_t velocity) override;
  void noteoff(int16_t channel, int16_t note, int16_t velocity) override;
  void pitchbend(int16_t channel, int16_t value) override;
  void polyaftertouch(int16_t channel, int16_t note, int16_t pressure) override;
  void aftertouch(int16_t channel, int16_t pressure) override;
  void songposition(int16_t position) override;
  void songselect(uint8_t song) override;
  void tunerequest() override;
  void timingclock() override;
  void songstart() override;
  void songcontinue() override;
  void songstop() override;
  void activesensing() override;
  void sysex(int16_t length, const uint8_t* data) override;
  void filesysex(FILE* file, int32_t pos, int32_t length) override;
  void xgon() override;
  void gmon() override;
  void gsreset() override;
  void gsexit() override;

  // Null means no destination.
  SmfWriter* dest_;
  // Indexed by MIDI channel, 0 to 15; any other index falls outside the array.
  int16_t channelmap_[16];
};

}  // namespace notaflux

#define NOTAFLUX_SMFCOPIER_DECLARED
#include "globalnames.h"

#endif
