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

  // A recording whose samples end before inputlength, or before the end of
  // the file: decoding ends at end, and a read at or past it finds the end
  // of the file. cut: the file was cut short at end, so a frame whose values
  // run past it is lost there, and decoding ends before its event.
  void endat(int32_t end, bool cut);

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
  int readbyte();
  // A frame of a cut recording that the cut ran through.
  bool lost() const { return cut_ && pastend_; }

  HeldNotes held_;
  float lastpercent_;  // the percentage shown last
  FILE* input_;
  FILE* console_;
  int32_t inputlength_;
  int32_t end_;     // where the samples end
  bool bounded_;    // ... before the end of the file, or where it was cut
  bool cut_;
  bool pastend_;    // a read found the end
  int mono_;
  int eightbit_;
  int32_t totalticks_;
  uint16_t framelength_;
};

#endif
