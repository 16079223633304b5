// The recording coder: frame values, the set-up block, where frames go
// (one after another at the frame length, at the position of their time
// when the track runs ahead, refused past the total ticks or the end), the
// chain of empty frames a long delta needs, the silence after the last
// frame, the shortest length for a duration; and recordings it makes, in
// every sample format, read back by the decoder as the events put in.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "decoder.h"
#include "samplecoder.h"
#include "tempfile.h"
#include "writercapture.h"

namespace {

std::string valuesof(uint32_t delta, const FrameEvent& e) {
  uint8_t v[maxframevalues];
  const int n = framevalues(delta, e, v);
  return hex(v, static_cast<size_t>(n));
}

struct ValuesCase {
  const char* name;
  uint32_t delta;
  FrameEvent event;
  const char* values;
};
void PrintTo(const ValuesCase& c, std::ostream* os) { *os << c.name; }

class FrameValues : public ::testing::TestWithParam<ValuesCase> {};

TEST_P(FrameValues, AreDeltaFlagsAndOperands) {
  EXPECT_EQ(valuesof(GetParam().delta, GetParam().event), GetParam().values);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameValues,
    ::testing::Values(
        ValuesCase{"note_on", 0, FrameEvent::noteon(3, 60, 100), "00 01 03 3C 64"},  // delta, flag, channel, note, velocity
        ValuesCase{"note_off_by_index", 5, FrameEvent::noteoff(15, 2), "05 02 0F 02"},  // delta, flag, channel, index
        ValuesCase{"controller", 126, FrameEvent::control(0, 7, 127), "7E 10 00 07 7F"},
        ValuesCase{"program", 0, FrameEvent::program(9, 127), "00 20 09 7F"},
        // 14 bits as high and low seven: 8192 is 64, 0; 16383 is 127, 127
        ValuesCase{"pitch_bend_centre", 0, FrameEvent::pitchbend(1, 8192), "00 40 01 40 00"},
        ValuesCase{"pitch_bend_top", 0, FrameEvent::pitchbend(1, 16383), "00 40 01 7F 7F"},
        ValuesCase{"empty", 3, FrameEvent::none(), "03 00"},
        // 127 escapes to a second value that adds to it
        ValuesCase{"delta_127", 127, FrameEvent::none(), "7F 00 00"},
        ValuesCase{"delta_254", 254, FrameEvent::program(2, 5), "7F 7F 20 02 05"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetupValues, GiveEachChannelsLevelsInTheDecodersOrder) {
  SetupBlock block;
  block.channel[0] = {20, 100, 127, 40, 5};  // program 20 is taken modulo 16; chorus 40 rises to 64
  block.channel[9] = {7, 64, 64, 64, 127};   // channel 9 has no program value
  uint8_t v[79];
  ASSERT_EQ(setupvalues(block, false, v), 79);
  EXPECT_EQ(hex(v, 5), "04 48 7E 00 05");        // 4, (100-64)*2, (127-64)*2, 0, pan 5
  EXPECT_EQ(hex(v + 5, 5), "00 48 00 00 40");    // channel 1: the defaults 0, volume 100, 64, 64, centre
  EXPECT_EQ(hex(v + 45, 4), "00 00 00 7F");      // channel 9: levels and pan only
  ASSERT_EQ(setupvalues(block, true, v), 63);
  EXPECT_EQ(hex(v, 8), "04 48 7E 00 00 48 00 00");  // mono: no pan
}

// A recording held in a temporary file.
struct Coded {
  bool ok = false;
  Bytes wav;
};

Coded code(const RecordingFormat& f, int32_t length, const std::function<bool(SampleCoder&)>& body,
           const SetupBlock& block = SetupBlock()) {
  Coded c;
  FILE* out = std::tmpfile();
  if (!out) return c;
  SampleCoder coder(f, length);
  c.ok = coder.begin(out, block) && body(coder) && coder.finish();
  std::rewind(out);
  for (int b; (b = std::fgetc(out)) != EOF;) c.wav.push_back(static_cast<uint8_t>(b));
  std::fclose(out);
  return c;
}

const RecordingFormat mono8at22050{22050, 1, 8};
constexpr int32_t firstframe = 44 + 63;  // 107, behind the mono set-up block

TEST(Placement, FramesFollowOneAnotherPaddedToTheFrameLength) {
  // one second: 768 ticks, frames of 5 bytes
  Coded c = code(mono8at22050, 22094, [](SampleCoder& s) {
    return s.put(0, FrameEvent::noteon(0, 60, 100)) && s.put(0, FrameEvent::noteoff(0, 0)) &&
           s.put(0, FrameEvent::program(1, 9));
  });
  ASSERT_TRUE(c.ok);
  ASSERT_EQ(c.wav.size(), 22094u);
  EXPECT_EQ(hex(Bytes(c.wav.begin() + firstframe, c.wav.begin() + firstframe + 16)),
            "80 81 80 BC E4 "   // note on: 8-bit samples carry 0x80 | value
            "80 82 80 80 80 "   // note off index 0, padded with silence
            "80 A0 81 89 80 "   // program 9 on channel 1
            "80");
}

TEST(Placement, AFrameWhoseTrackTimeRunsAheadStartsAtThatTimesPosition) {
  int32_t totalticks = 0;
  Coded c = code(mono8at22050, 22094, [&](SampleCoder& s) {
    totalticks = s.totalticks();
    return s.put(100, FrameEvent::control(2, 10, 3)) && s.put(0, FrameEvent::program(2, 1));
  });
  ASSERT_TRUE(c.ok);
  // the first frame is read at the position of time 0, the second at that of 100 ticks
  EXPECT_EQ(hex(Bytes(c.wav.begin() + firstframe, c.wav.begin() + firstframe + 5)), "E4 90 82 8A 83");
  const int32_t second = expectedposition(22094, totalticks, 100);
  EXPECT_EQ(second, 2876);
  EXPECT_EQ(hex(Bytes(c.wav.begin() + second - 1, c.wav.begin() + second + 5)), "80 80 A0 82 81 80");
}

TEST(Placement, LongDeltaIsAChainOfEmptyFramesOf254Ticks) {
  Coded c = code(mono8at22050, 22094, [](SampleCoder& s) { return s.put(600, FrameEvent::noteon(0, 1, 2)); });
  ASSERT_TRUE(c.ok);
  const int32_t t = totalticks(durationms(22094, 22050), 384, 500000);
  const int32_t at[3] = {firstframe, expectedposition(22094, t, 254), expectedposition(22094, t, 508)};
  EXPECT_EQ(hex(Bytes(c.wav.begin() + at[0], c.wav.begin() + at[0] + 3)), "FF FF 80");  // 254, no event
  EXPECT_EQ(hex(Bytes(c.wav.begin() + at[1], c.wav.begin() + at[1] + 3)), "FF FF 80");
  EXPECT_EQ(hex(Bytes(c.wav.begin() + at[2], c.wav.begin() + at[2] + 6)), "DC 81 80 81 82 80");  // 92, note on
}

TEST(Placement, RefusesFramesPastTheTotalTicksOrTheEndAndChangesNothing) {
  SampleCoder s(mono8at22050, 22094);
  ASSERT_EQ(s.totalticks(), 768);
  EXPECT_FALSE(s.put(769, FrameEvent::none()));  // a chain whose last frame passes the end of the track
  EXPECT_EQ(s.frames(), 0);
  EXPECT_EQ(s.now(), 0u);
  EXPECT_TRUE(s.put(768, FrameEvent::none()));
  EXPECT_EQ(s.frames(), 4);  // three of 254, one of 6
  EXPECT_EQ(s.now(), 768u);

  // 110 bytes: the set-up block and room for no whole note-on frame
  SampleCoder tiny(mono8at22050, 111);
  EXPECT_FALSE(tiny.put(0, FrameEvent::noteon(0, 60, 1)));
  EXPECT_TRUE(tiny.put(0, FrameEvent::program(0, 1)));
}

struct CleanCase {
  const char* name;
  RecordingFormat format;
  int32_t length;
  bool clean;
};
void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

class SilenceAfterTheFrames : public ::testing::TestWithParam<CleanCase> {};

// With no frame at all the decoder reads silent frames of framelength (5)
// bytes from behind the set-up block, each needing two whole samples.
TEST_P(SilenceAfterTheFrames, EndsOnAFrameBoundaryOrNot) {
  SampleCoder s(GetParam().format, GetParam().length);
  EXPECT_EQ(s.endsclean(), GetParam().clean);
}

INSTANTIATE_TEST_SUITE_P(
    Tail, SilenceAfterTheFrames,
    ::testing::Values(
        // 16-bit stereo: the set-up block ends at 202
        CleanCase{"at_the_set_up_block", {44100, 2, 16}, 202, true},
        CleanCase{"half_a_sample_behind", {44100, 2, 16}, 204, false},  // a delta, then flags past the end
        CleanCase{"one_silent_frame", {44100, 2, 16}, 206, true},
        CleanCase{"one_and_a_bit", {44100, 2, 16}, 208, false},          // the next frame at 207 reads 207..210
        CleanCase{"two_silent_frames", {44100, 2, 16}, 212, true},
        // 8-bit mono: from 107 on
        CleanCase{"eight_bit_one_byte_behind", {22050, 1, 8}, 108, false},
        CleanCase{"eight_bit_two_bytes", {22050, 1, 8}, 109, true},
        CleanCase{"eight_bit_a_frame_and_one", {22050, 1, 8}, 113, false},
        CleanCase{"eight_bit_a_frame_and_two", {22050, 1, 8}, 114, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct LengthCase {
  const char* name;
  RecordingFormat format;
  uint32_t ticks;
  int32_t length;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class ShortestLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ShortestLength, ReachesTheTicksWhereOneBlockLessDoesNot) {
  const LengthCase& c = GetParam();
  const int32_t length = lengthforticks(c.format, c.ticks);
  EXPECT_EQ(length, c.length);
  auto ticks = [&](int32_t l) { return totalticks(durationms(l, c.format.byterate()), c.format.unitsperbeat(), 500000); };
  EXPECT_GE(ticks(length), static_cast<int32_t>(c.ticks));
  if (length > 44) {
    EXPECT_LT(ticks(length - c.format.blockalign()), static_cast<int32_t>(c.ticks));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ShortestLength,
    ::testing::Values(
        // 768 ticks a second at 22050 (384 a quarter note): 1000 ms of bytes
        LengthCase{"one_second_at_22050", {22050, 1, 8}, 768, 22050},
        // 1536 a second at 44100 (768 a quarter note), 176400 bytes a second
        LengthCase{"ten_seconds_at_44100_stereo16", {44100, 2, 16}, 15360, 1764000},
        // 1 ms gives 1.536 ticks: whole blocks of 4 bytes behind the header
        LengthCase{"one_tick", {44100, 2, 16}, 1, 180},
        LengthCase{"none", {8000, 1, 16}, 0, 44}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LongestLength, IsTheLastWholeBlockBeforeTwoGigabytes) {
  EXPECT_EQ(longestlength({44100, 2, 16}), 2147483644);  // 44 + 536870900 blocks of 4
  EXPECT_EQ(longestlength({22050, 1, 8}), 2147483647);
}

// What the decoder writes for a recording: the whole track after its chunk
// header, the end of track included.
Bytes decodedtrack(const Bytes& wav, const RecordingFormat& f) {
  TempDir dir;
  FILE* input = std::fopen(dir.file("in.wav", wav).c_str(), "rb");
  FILE* console = std::tmpfile();
  EXPECT_TRUE(input && console);
  if (!input || !console) return {};
  std::fseek(input, 44, SEEK_SET);
  Bytes midi = written([&](CapturingWriter& w) {
    w.header(0, 0, f.unitsperbeat());
    w.track();
    SampleDecoder d(input, static_cast<int32_t>(wav.size()), f.mono(), f.eightbit(), console);
    d.decode(w, f.byterate(), 500000);
  });
  std::fclose(input);
  std::fclose(console);
  return midi.size() > 22 ? Bytes(midi.begin() + 22, midi.end()) : Bytes();
}

struct FormatCase {
  const char* name;
  RecordingFormat format;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class CodedRecording : public ::testing::TestWithParam<FormatCase> {};

// Three seconds of events put in, read back by the decoder: set-up block,
// notes and note-offs by index, controllers, programs, pitch bends, a burst
// of events at one tick that runs the frames ahead of the time, a long
// rest, and the note left sounding released at the end.
TEST_P(CodedRecording, DecodesToTheEventsPutIn) {
  const RecordingFormat& f = GetParam().format;
  SetupBlock block;
  block.channel[0] = {5, 90, 70, 64, 30};
  block.channel[9] = {0, 127, 100, 80, 100};
  struct Put {
    uint32_t delta;
    FrameEvent e;
    std::function<void(SmfWriter&)> call;
  };
  std::vector<Put> puts = {
      {0, FrameEvent::noteon(0, 60, 100), [](SmfWriter& w) { w.noteon(0, 60, 100); }},
      {0, FrameEvent::noteon(0, 64, 90), [](SmfWriter& w) { w.noteon(0, 64, 90); }},
      {10, FrameEvent::noteon(0, 67, 80), [](SmfWriter& w) { w.noteon(0, 67, 80); }},
      {3, FrameEvent::noteoff(0, 1), [](SmfWriter& w) { w.noteoff(0, 64, 0); }},  // index 1 of 60, 64, 67
      {0, FrameEvent::control(0, 64, 127), [](SmfWriter& w) { w.control(0, 64, 127); }},
      {200, FrameEvent::pitchbend(0, 12345), [](SmfWriter& w) { w.pitchbend(0, 12345); }},
      {0, FrameEvent::program(9, 3), [](SmfWriter& w) { w.program(9, 3); }},
      {400, FrameEvent::noteoff(0, 1), [](SmfWriter& w) { w.noteoff(0, 67, 0); }},
  };
  for (int i = 0; i < 60; i++)
    puts.push_back({0, FrameEvent::control(i % 16, 1, i), [i](SmfWriter& w) { w.control(static_cast<int16_t>(i % 16), 1, static_cast<int16_t>(i)); }});
  puts.push_back({1000, FrameEvent::none(), [](SmfWriter&) {}});
  // three seconds, and whatever more it takes for the silence after the
  // last frame to end on a frame's boundary
  int32_t length = lengthforticks(f, 3 * 2 * static_cast<uint32_t>(f.unitsperbeat()));
  for (;; length += f.blockalign()) {
    SampleCoder trial(f, length);
    bool fits = true;
    for (const Put& p : puts) fits = fits && trial.put(p.delta, p.e);
    ASSERT_TRUE(fits);
    if (trial.endsclean()) break;
  }
  Coded c = code(
      f, length,
      [&](SampleCoder& s) {
        for (const Put& p : puts)
          if (!s.put(p.delta, p.e)) return false;
        return s.endsclean();
      },
      block);
  ASSERT_TRUE(c.ok);
  ASSERT_EQ(c.wav.size(), static_cast<size_t>(length));

  const Bytes expected = written([&](CapturingWriter& w) {
    w.header(0, 0, f.unitsperbeat());
    w.track();
    for (int16_t ch = 0; ch < 16; ch++) {
      const ChannelSetup& s = block.channel[ch];
      if (ch != 9) w.program(ch, s.program);
      w.volume(ch, s.volume);
      w.reverb(ch, s.reverb);
      w.chorus(ch, s.chorus);
      if (!f.mono()) w.pan(ch, s.pan);
    }
    for (const Put& p : puts) {
      w.time(p.delta);
      p.call(w);
    }
    w.noteoff(0, 60, 0);  // released at the end
  });
  EXPECT_EQ(hex(decodedtrack(c.wav, f)), hex(Bytes(expected.begin() + 22, expected.end())));
}

INSTANTIATE_TEST_SUITE_P(Formats, CodedRecording,
                         ::testing::Values(FormatCase{"mono8_22050", {22050, 1, 8}},
                                           FormatCase{"stereo8_11025", {11025, 2, 8}},
                                           FormatCase{"mono16_8000", {8000, 1, 16}},
                                           FormatCase{"stereo16_44100", {44100, 2, 16}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
