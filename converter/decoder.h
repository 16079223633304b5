// The sample-coded event stream of a vexolan recording: every sample carries
// one 7-bit value; from offset 44 on the values form a channel set-up block
// and then event frames, which are turned into calls on an SmfWriter. The
// position of a frame in the file stands for its time.
#ifndef VEXOLAN_DECODER_H
#define VEXOLAN_DECODER_H

#include <cstdint>
#include <cstdio>

namespace notaflux {
class SmfWriter;
}
using notaflux::SmfWriter;

// Where the sample data starts: right behind the 44-byte WAVE header.
constexpr int32_t sampledataoffset = 44;

// Timing of a recording, computed once before decoding. The divisions run in
// extended precision with 32-bit float constants, and every conversion to an
// integer truncates toward zero; a result beyond the 32-bit range is clamped
// to 2147483647, and a divisor of 0 or less gives 0.
int32_t durationms(int32_t inputlength, int32_t byterate);
int32_t totalticks(int32_t durationms, int32_t unitsperbeat, int32_t msperbeat);
// The least number of bytes that one frame occupies.
uint16_t framelength(int32_t inputlength);
// The file position that corresponds to track time now: a frame is never
// read from an earlier one. With totalticks 0 the percentage counts as 0.
int32_t expectedposition(int32_t inputlength, int32_t totalticks, uint32_t now);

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

  // the notes sounding on each channel, in the order of their note-ons
  int heldcount_[16];
  uint8_t heldnotes_[16][3];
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
