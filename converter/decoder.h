// The sample-coded event stream of a vexolan recording: every sample carries
// one 7-bit value; from offset 44 on the values form a channel set-up block
// and then event frames, which are turned into calls on an SmfWriter. The
// position of a frame in the file stands for its time. framelayout.h
// defines the layout and the timing.
#ifndef VEXOLAN_DECODER_H
#define VEXOLAN_DECODER_H

#include <cstdint>
#include <cstdio>

#include "framelayout.h"

namespace notaflux {
class SmfWriter;
}
using notaflux::SmfWriter;

class SampleDecoder {
public:
  // input is read from its current position; progress lines go to console.
  SampleDecoder(FILE* input, int32_t inputlength, int mono, int eightbit, FILE* console = stderr);

  // Set-up block, event frames, the final progress line and the release of
  // every note still held. The writer's header and track are begun.
  void decode(SmfWriter& writer, int32_t byterate, int32_t msperbeat);

  // value readers: a byte at or past the end of the file reads as 127
  int16_t readvalue();    // 0..127
  int16_t readchannel();  // 0..15
  int32_t readdelta();

  // Prints the input position as a percentage when it changed.
  void showprogress();

private:
  void setupchannels(SmfWriter& writer);
  // One frame; false when decoding ends.
  bool readframe(SmfWriter& writer);
  void readevent(SmfWriter& writer);
  void noteon(SmfWriter& writer);
  void noteoff(SmfWriter& writer);
  void releasenotes(SmfWriter& writer);
  long position() const;

  HeldNotes held_;
  float lastpercent_;  // the percentage shown last
  FILE* input_;
  FILE* console_;
  int32_t inputlength_;
  int mono_;
  int eightbit_;
  int32_t totalticks_;
  uint16_t framelength_;
};

#endif
