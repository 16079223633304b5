// Making a vexolan recording: the WAVE header, the channel set-up block and
// every event as a frame at the very position where the decoder will read
// it. That position depends on the track time reached so far (the decoder
// skips ahead to the position of that time when the input lags) and on the
// frame length; a frame's event falls at the sum of the deltas before it.
// framelayout.h defines the layout; this file runs the decoder backwards.
#ifndef VEXOLAN_SAMPLECODER_H
#define VEXOLAN_SAMPLECODER_H

#include <cstdint>
#include <cstdio>

#include "framelayout.h"

// What the WAVE header says: 8- or 16-bit samples, one or two channels.
struct RecordingFormat {
  uint32_t rate = 44100;
  int16_t channels = 2;
  int16_t bits = 16;

  bool mono() const { return channels == 1; }
  bool eightbit() const { return bits == 8; }
  int32_t samplebytes() const { return bits / 8; }
  int32_t blockalign() const { return channels * samplebytes(); }
  int32_t byterate() const { return static_cast<int32_t>(rate) * blockalign(); }
  int16_t unitsperbeat() const { return recordingunitsperbeat(rate); }
};

// One channel as the set-up block gives it to the decoder's output: the
// program (0..15; channel 9 has none), volume, reverb and chorus (64..127)
// and, in a stereo recording, pan (0..127).
struct ChannelSetup {
  int16_t program = 0;
  int16_t volume = 100;
  int16_t reverb = lowestsetuplevel;
  int16_t chorus = lowestsetuplevel;
  int16_t pan = 64;
};
struct SetupBlock {
  ChannelSetup channel[16];
};
// The block's values in order (at most 79); returns their count.
int32_t setupvalues(const SetupBlock& block, bool mono, uint8_t* values);

// One event as a frame carries it. Values are 7-bit; a pitch bend's 14 bits
// are its high and low seven.
struct FrameEvent {
  enum class Kind : uint8_t { none, noteon, noteoff, control, program, pitchbend };
  Kind kind;
  uint8_t channel;
  uint8_t a;  // note, index of the held note, controller, program, high bits
  uint8_t b;  // velocity (1..127), controller value, low bits

  static FrameEvent none() { return {Kind::none, 0, 0, 0}; }
  static FrameEvent noteon(int channel, int note, int velocity) { return make(Kind::noteon, channel, note, velocity); }
  static FrameEvent noteoff(int channel, int index) { return make(Kind::noteoff, channel, index, 0); }
  static FrameEvent control(int channel, int controller, int value) {
    return make(Kind::control, channel, controller, value);
  }
  static FrameEvent program(int channel, int program) { return make(Kind::program, channel, program, 0); }
  static FrameEvent pitchbend(int channel, int value) {
    return make(Kind::pitchbend, channel, value >> 7, value & valuemask);
  }

private:
  static FrameEvent make(Kind kind, int channel, int a, int b) {
    return {kind, static_cast<uint8_t>(channel & 15), static_cast<uint8_t>(a & valuemask),
            static_cast<uint8_t>(b & valuemask)};
  }
};

// A frame's values: the delta (0..254), the flags, the operands. Returns
// their count, 2 to maxframevalues.
int framevalues(uint32_t delta, const FrameEvent& e, uint8_t* values);

// Codes events into a recording of a given length. Without an output file
// it only works out where every frame goes, which is how a length is tried.
class SampleCoder {
public:
  // length: of the whole file, header included.
  SampleCoder(const RecordingFormat& format, int32_t length);

  // The header and the set-up block, written to out (left open) when it is
  // given; false when writing failed.
  bool begin(FILE* out, const SetupBlock& block);

  // An event delta ticks after the one before: empty frames of 254 ticks
  // while more than that remains, then the event's frame. False when the
  // frames would reach past the end of the recording or its total ticks;
  // then nothing of them is placed.
  bool put(uint32_t delta, const FrameEvent& e);

  // Empty frames toward track time tick while the recording has room for
  // them: the track goes on to tick, or as near it as the recording's total
  // ticks and its room for frames let it.
  void resttoward(uint32_t tick);

  // Silence to the end of the recording. False when any write failed.
  bool finish();

  // Whether the decoder, reading on through the silence after the frames
  // placed, meets the end of the file between frames: a frame cut off by
  // the end reads the missing values as 127, a note-on of its own.
  bool endsclean() const;

  // Where coding stands, to go back to: frames placed after save() are
  // taken back by restore() (only while nothing is written).
  struct State {
    int64_t pos;
    uint32_t now;
    int32_t frames;
  };
  State save() const { return {pos_, now_, frames_}; }
  void restore(const State& s) {
    pos_ = s.pos;
    now_ = s.now;
    frames_ = s.frames;
  }

  int32_t length() const { return length_; }
  int32_t totalticks() const { return totalticks_; }
  uint16_t framelength() const { return framelength_; }
  uint32_t now() const { return now_; }  // the track time of the frames placed
  int32_t frames() const { return frames_; }
  bool failed() const { return failed_; }

private:
  // The start of a frame of count values advancing the track by delta, as
  // the decoder will read it; -1 when it does not fit. Moves on when it does.
  int64_t place(uint32_t delta, int count);
  void writevalues(int64_t start, const uint8_t* values, int count);
  void silenceto(int64_t pos);

  RecordingFormat format_;
  int32_t length_;
  int32_t totalticks_;
  uint16_t framelength_;
  int64_t pos_;  // where the decoder reads the next frame from
  uint32_t now_;
  int32_t frames_;
  FILE* out_;
  int64_t written_;  // bytes of the file written so far
  bool failed_;
};

// The smallest recording length (whole sample blocks behind the header)
// whose total ticks reach ticks.
int32_t lengthforticks(const RecordingFormat& format, uint32_t ticks);
// The largest length a recording can have: positions are signed 32-bit.
int32_t longestlength(const RecordingFormat& format);

#endif
