// SmfWriter: delta times, channel voice messages, system common and
// real-time messages, controller shorthands, tempo and time signature.
#include <notaflux/smfwriter.h>

#include <cstdint>

#include "check.h"
#include "hints.h"
#include "smfwriter_encode.h"

namespace notaflux {

using namespace detail::writerencoding;

namespace {

// A data byte of a channel or system common message is below 0x80: a
// higher one would read as a status byte. Such a byte, which only a caller
// that passes on a damaged file's values gives, is reported and written as
// 127, the nearest value there is, so that the file stays well-formed and
// the message keeps its kind (its low seven bits would make a note-on of
// velocity 128 a note-off). The raw events (event, fileevent) still write
// what they are given.
NOTAFLUX_COLD
void limitdatabytes(SmfWriter& w, int32_t& first, int32_t& second) {
  w.warning("data byte above 127 written as 127");
  if (first & 0x80) first = 0x7F;
  if (second & 0x80) second = 0x7F;
}

// The pending delta, the status byte (unless running status leaves it out)
// and up to two data bytes, assembled in memory and handed to the stream as
// one piece: events are the bulk of every file, and the result is the same
// as writing them one by one.
template <int ndata>
void putshortevent(SmfWriter& w, int16_t status, int32_t first = 0, int32_t second = 0) {
  if (ndata > 0 && status != 0xFF && ((first | second) & 0x80) != 0) limitdatabytes(w, first, second);
  const uint32_t delta = writablevarlen(w, w.pendingdelta_);
  const bool withstatus = !statusleftout(w, status);
  w.pendingdelta_ = 0;
  w.runningstatus_ = status;
  putsmall(w, [&](uint8_t* p) {
    if (delta < 0x80) *p++ = static_cast<uint8_t>(delta);
    else p = encodevarlen(delta, varlensize(delta), p);
    if (withstatus) *p++ = static_cast<uint8_t>(status);
    if (ndata > 0) *p++ = static_cast<uint8_t>(first);
    if (ndata > 1) *p++ = static_cast<uint8_t>(second);
    return p;
  });
}

int16_t channelstatus(int16_t kind, int16_t channel) {
  NOTAFLUX_CHECK(channel >= 0 && channel < 16);
  return static_cast<int16_t>(kind + channel);
}

// Pitch bend and song position: a 14-bit value, low seven bits first.
void put14bit(SmfWriter& w, int16_t status, int16_t value) {
  const uint16_t bits = static_cast<uint16_t>(value);
  putshortevent<2>(w, status, bits & 0x7F, (bits >> 7) & 0x7F);
}

}  // namespace

void SmfWriter::largepause(uint32_t) { warning("generating unrealistic large pause"); }

void SmfWriter::timeafterpause(uint32_t delta) {
  largepause(delta);
  pendingdelta_ += delta;
  tracktime_ += delta;
}

void SmfWriter::canceltime() {
  tracktime_ -= pendingdelta_;
  pendingdelta_ = 0;
}

void SmfWriter::putnote(int16_t status, int16_t channel, int16_t note, int16_t velocity) {
  NOTAFLUX_CHECK(channel >= 0 && channel < 16);
  putshortevent<2>(*this, status, note, velocity);
}

void SmfWriter::polyaftertouch(int16_t channel, int16_t note, int16_t pressure) {
  putshortevent<2>(*this, channelstatus(0xA0, channel), note, pressure);
}

void SmfWriter::control(int16_t channel, int16_t controller, int16_t value) {
  putshortevent<2>(*this, channelstatus(0xB0, channel), controller, value);
}

void SmfWriter::program(int16_t channel, int16_t program) {
  putshortevent<1>(*this, channelstatus(0xC0, channel), program);
}

void SmfWriter::aftertouch(int16_t channel, int16_t pressure) {
  putshortevent<1>(*this, channelstatus(0xD0, channel), pressure);
}

void SmfWriter::pitchbend(int16_t channel, int16_t value) { put14bit(*this, channelstatus(0xE0, channel), value); }

void SmfWriter::songposition(int16_t position) { put14bit(*this, 0xF2, position); }

void SmfWriter::songselect(int16_t song) { putshortevent<1>(*this, 0xF3, song); }

void SmfWriter::tunerequest() { putshortevent<0>(*this, 0xF6); }

void SmfWriter::timingclock() { putshortevent<0>(*this, 0xF8); }

void SmfWriter::songstart() { putshortevent<0>(*this, 0xFA); }

void SmfWriter::songcontinue() { putshortevent<0>(*this, 0xFB); }

void SmfWriter::songstop() { putshortevent<0>(*this, 0xFC); }

void SmfWriter::activesensing() { putshortevent<0>(*this, 0xFE); }

// The controller shorthands, with the reader's controller numbers
// (smfkinds.def).
#define NOTAFLUX_SHORTHAND(kind, controller, copier) \
  void SmfWriter::kind(int16_t channel, int16_t value) { control(channel, controller, value); }
#include <notaflux/smfkinds.def>

// Registered parameter 0 is the pitch-bend sensitivity; no fine value and
// no closing of the parameter follow.
void SmfWriter::bendrange(int16_t channel, int16_t semitones) {
  rpnmsb(channel, 0);
  rpnlsb(channel, 0);
  dataentry(channel, semitones);
}

void SmfWriter::tempo(uint32_t msperbeat) {
  putshortevent<2>(*this, 0xFF, 0x51, 3);
  put24(static_cast<int32_t>(msperbeat & 0xFFFFFF));
}

// The denominator is written as its power of two.
void SmfWriter::timesig(int16_t numerator, int16_t denom, int16_t clocksperclick, int16_t notated32nds) {
  int16_t log2denom = 0;
  while (log2denom < 8 && (1 << log2denom) < denom) ++log2denom;
  NOTAFLUX_CHECK((1 << log2denom) == denom);
  putshortevent<2>(*this, 0xFF, 0x58, 4);
  const uint8_t values[4] = {static_cast<uint8_t>(numerator), static_cast<uint8_t>(log2denom),
                             static_cast<uint8_t>(clocksperclick), static_cast<uint8_t>(notated32nds)};
  putbytes(sizeof values, values);
}

}  // namespace notaflux
