// SmfReader event callbacks: the defaults that a front end overrides. Most
// do nothing; the controller shorthands restate their event as control(),
// bendrange() as its three controller messages, and largepause() warns.
#include <notaflux/smfreader.h>

namespace notaflux {

// header and tracks
void SmfReader::header(int16_t, int16_t, int16_t) {}
void SmfReader::track(int16_t, int32_t, int16_t) {}
void SmfReader::endtrack(int16_t) {}
void SmfReader::time(int32_t) {}

// raw events
void SmfReader::event(int16_t, int16_t, const uint8_t*) {}
void SmfReader::fileevent(int16_t, FILE*, int32_t, int32_t) {}

// meta events
void SmfReader::meta(int16_t, int16_t, const uint8_t*) {}
void SmfReader::filemeta(int16_t, FILE*, int32_t, int32_t) {}
void SmfReader::text(int16_t, int16_t, const char*, const uint8_t*) {}
void SmfReader::endoftrack() {}
void SmfReader::channelprefix(int16_t) {}
void SmfReader::port(int16_t) {}
void SmfReader::seqnumber(int16_t) {}
void SmfReader::smpteoffset(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) {}
void SmfReader::timesig(int16_t, int16_t, int16_t, int16_t) {}
void SmfReader::tempo(int32_t) {}
void SmfReader::keysig(int16_t, int16_t) {}

// channel messages
void SmfReader::program(int16_t, int16_t) {}
void SmfReader::control(int16_t, int16_t, int16_t) {}

// controller shorthands: a front end that only wants control() sees these
// too, with the controller numbers of smfkinds.def
#define NOTAFLUX_SHORTHAND(kind, controller, copier) \
  void SmfReader::kind(int16_t channel, int16_t value) { control(channel, controller, value); }
#include <notaflux/smfkinds.def>

// The pitch-bend-range sequence as it stood in the file, zero deltas included.
void SmfReader::bendrange(int16_t channel, int16_t range) {
  rpnmsb(channel, 0);
  time(0);
  rpnlsb(channel, 0);
  time(0);
  dataentry(channel, range);
}

void SmfReader::noteon(int16_t, int16_t, int16_t) {}
void SmfReader::noteoff(int16_t, int16_t, int16_t) {}
void SmfReader::pitchbend(int16_t, int16_t) {}
void SmfReader::polyaftertouch(int16_t, int16_t, int16_t) {}
void SmfReader::aftertouch(int16_t, int16_t) {}

// system messages
void SmfReader::songposition(int16_t) {}
void SmfReader::songselect(uint8_t) {}
void SmfReader::tunerequest() {}
void SmfReader::timingclock() {}
void SmfReader::songstart() {}
void SmfReader::songcontinue() {}
void SmfReader::songstop() {}
void SmfReader::activesensing() {}

// system exclusive
void SmfReader::sysex(int16_t, const uint8_t*) {}
void SmfReader::filesysex(FILE*, int32_t, int32_t) {}
void SmfReader::xgon() {}
void SmfReader::gmon() {}
void SmfReader::gsreset() {}
void SmfReader::gsexit() {}

// end of file and progress
void SmfReader::endfile() {}
void SmfReader::largepause(int32_t) { warning("Unrealistic large pause found"); }
void SmfReader::progress(int16_t) {}

// A read position past the end can never give bytes; answering here keeps
// readpos_ + n away from the stream's position arithmetic.
const uint8_t* SmfReader::peek(uint16_t n) {
  if (readpos_ < 0 || readpos_ > midilength()) return nullptr;
  return access(readpos_, n);
}

}  // namespace notaflux
