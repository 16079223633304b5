// The layout of a vexolan recording, for the decoder that reads it and the
// coder that makes it: where the sample data starts, how a sample carries a
// 7-bit value, the channel set-up block, the event frames (delta time, flag
// value, operands), the three notes a channel holds, and the timing that
// ties a frame's position in the file to the track time.
#ifndef VEXOLAN_FRAMELAYOUT_H
#define VEXOLAN_FRAMELAYOUT_H

#include <cstdint>

// ---- the recording ----

// Where the sample data starts: right behind the 44-byte WAVE header.
constexpr int32_t sampledataoffset = 44;

// The output track's tempo, microseconds per quarter note.
constexpr int32_t recordingtempo = 500000;

// The output's ticks per quarter note: 384 for a recording at 22050 samples
// a second (the low 16 bits of the header's rate), 768 for any other rate.
constexpr int16_t unitsperbeat22050 = 384;
constexpr int16_t unitsperbeatother = 768;
constexpr bool is22050(uint32_t rate) { return (rate & 0xFFFFu) == 22050u; }
constexpr int16_t recordingunitsperbeat(uint32_t rate) { return is22050(rate) ? unitsperbeat22050 : unitsperbeatother; }

// ---- samples ----

// Every sample carries one value, the low seven bits of its first byte; a
// 16-bit sample's second byte carries nothing. Silence reads as 0.
constexpr int16_t valuemask = 0x7F;
constexpr uint8_t silence8 = 0x80;
constexpr uint8_t silence16 = 0x00;
// The first byte of a sample that carries value (0..127): for 8-bit
// samples just above the zero line, for 16-bit ones the low byte.
constexpr uint8_t samplebyte(int value, bool eightbit) {
  return static_cast<uint8_t>(eightbit ? silence8 | (value & valuemask) : value & valuemask);
}

// ---- the channel set-up block ----

// For each channel 0..15 in turn: program (not on the percussion channel),
// volume, reverb, chorus, and pan unless the recording is mono.
constexpr int percussionchannel = 9;
constexpr int32_t setupvaluecount(bool mono) { return mono ? 63 : 79; }
// A program value is taken modulo 16.
constexpr int16_t setupprogram(int16_t value) { return static_cast<int16_t>(value % 16); }
// Volume, reverb and chorus: 0..127 maps to 64..127, so that a level never
// goes below half scale.
constexpr int16_t setuplevel(int16_t value) { return static_cast<int16_t>(value / 2 + 64); }
// The value that gives level 64..127.
constexpr int16_t setuplevelvalue(int16_t level) { return static_cast<int16_t>((level - 64) * 2); }
constexpr int16_t lowestsetuplevel = 64;
constexpr int16_t setupprograms = 16;

// ---- event frames ----

// A frame: delta (one value; when that is 127 a second one adds to it), the
// flag value, the operands. The first flag test that holds selects the event.
constexpr int16_t deltaextended = 127;
constexpr uint32_t maxframedelta = 254;
enum FrameFlag : int16_t {
  noteonflag = 0x01,     // channel; then, if fewer than three notes sound there: note, velocity
  noteoffflags = 0x0E,   // any of them: channel; then, if a note sounds there: its index
  noteoffflag = 0x02,    // the one a coder writes
  controlflag = 0x10,    // channel, controller, value
  programflag = 0x20,    // channel, program
  pitchbendflag = 0x40,  // channel, high seven bits, low seven bits
  emptyflags = 0x00      // no event: the frame only advances time
};
// The most values a frame holds: two for the delta, the flags, three operands.
constexpr int maxframevalues = 6;

// The notes sounding on each channel, at most three, in the order of their
// note-ons; a note-off names one by its index. The same note may be held
// twice.
constexpr int maxheld = 3;
class HeldNotes {
public:
  int count(int channel) const { return count_[channel]; }
  uint8_t note(int channel, int index) const { return notes_[channel][index]; }
  bool full(int channel) const { return count_[channel] >= maxheld; }
  // Appends a note; the channel must not be full.
  void hold(int channel, uint8_t note) { notes_[channel][count_[channel]++] = note; }
  // Removes entry index, moving the later ones down; returns its note.
  uint8_t release(int channel, int index) {
    const uint8_t n = notes_[channel][index];
    for (int i = index + 1; i < count_[channel]; i++) notes_[channel][i - 1] = notes_[channel][i];
    count_[channel]--;
    return n;
  }
  // The index of the first entry holding note; -1 when none does.
  int find(int channel, uint8_t note) const {
    for (int i = 0; i < count_[channel]; i++)
      if (notes_[channel][i] == note) return i;
    return -1;
  }
  void clear(int channel) { count_[channel] = 0; }

private:
  int count_[16] = {};
  uint8_t notes_[16][maxheld] = {};
};

// ---- timing ----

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

// A frame whose reading began at pos (before any move to the position of
// its time) and whose values end at end: the next frame begins framelength
// bytes after pos at the soonest.
constexpr int64_t nextframeposition(int64_t pos, int64_t end, uint16_t framelength) {
  return end > pos + framelength ? end : pos + framelength;
}

#endif
