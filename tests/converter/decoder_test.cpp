// The decoder: set-up block, event frames and their flag classes, the
// held-note table, catch-up with its progress line, delta clipping and the
// end of the input, checked on the bytes written.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "decoder.h"
#include "tempfile.h"
#include "wavefile.h"
#include "writercapture.h"

namespace {

struct Format {
  int mono = 1;
  int eightbit = 1;
  int32_t byterate = 22050;
  int16_t unitsperbeat = 384;
};

struct Decoded {
  Bytes setup;     // the set-up block's events
  Bytes events;    // everything after it, the end of track included
  std::string progress;
};

constexpr int32_t firstframe8mono = 44 + setupvalues(true);  // 107

std::string readtext(FILE* f) {
  std::string text;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  return text;
}

// Decodes a whole recording from offset 44 into a fresh track.
Decoded decode(const Bytes& wav, const Format& f = Format()) {
  TempDir dir;
  FILE* input = std::fopen(dir.file("in.wav", wav).c_str(), "rb");
  FILE* console = std::fopen(dir.path("console").c_str(), "w+");
  EXPECT_TRUE(input && console);
  if (!input || !console) return {};
  std::fseek(input, 44, SEEK_SET);
  Bytes midi = written([&](CapturingWriter& w) {
    w.header(0, 0, f.unitsperbeat);
    w.track();
    SampleDecoder d(input, static_cast<int32_t>(wav.size()), f.mono, f.eightbit, console);
    d.decode(w, f.byterate, 500000);
    EXPECT_EQ(w.log, std::vector<std::string>());
  });
  Decoded out;
  out.progress = readtext(console);
  std::fclose(input);
  std::fclose(console);
  const size_t start = 14 + 8, setup = f.mono ? 237 : 301;  // header, track head, set-up events
  EXPECT_GE(midi.size(), start + setup);
  if (midi.size() < start + setup) return out;
  out.setup.assign(midi.begin() + start, midi.begin() + start + setup);
  out.events.assign(midi.begin() + start + setup, midi.end());
  return out;
}

// The events of one channel in the set-up block, each at delta 0; program
// or pan -1 when the channel has none.
std::string channelsetup(int ch, int program, int volume, int reverb, int chorus, int pan = -1) {
  char text[80];
  std::string s;
  if (program >= 0) {
    std::snprintf(text, sizeof text, "00 C%X %02X ", ch, program);
    s += text;
  }
  std::snprintf(text, sizeof text, "00 B%X 07 %02X 00 B%X 5B %02X 00 B%X 5D %02X ", ch, volume, ch, reverb, ch, chorus);
  s += text;
  if (pan >= 0) {
    std::snprintf(text, sizeof text, "00 B%X 0A %02X ", ch, pan);
    s += text;
  }
  return s;
}

// A 22094-byte 8-bit mono recording (one second: 768 ticks, frames of 5).
WaveImage onesecond() { return WaveImage(WaveHeader(), 22094); }

TEST(SetUpBlock, MapsProgramsModulo16AndLevelsToTheUpperHalf) {
  WaveImage w = onesecond();
  w.put(44, {20, 0, 127, 1});     // channel 0: program 4, volume 64, reverb 127, chorus 64
  w.put(44 + 9 * 4, {126, 3, 2}); // channel 9: no program value
  w.put(44 + 59, {0x8F, 90, 91, 92});  // channel 15: program 15
  std::string expected = channelsetup(0, 4, 64, 127, 64);
  for (int ch = 1; ch < 9; ch++) expected += channelsetup(ch, 0, 64, 64, 64);
  expected += channelsetup(9, -1, 127, 65, 65);
  for (int ch = 10; ch < 15; ch++) expected += channelsetup(ch, 0, 64, 64, 64);
  expected += channelsetup(15, 15, 109, 109, 110);
  Decoded d = decode(w.bytes);
  EXPECT_EQ(hex(d.setup), hex(unhex(expected)));
  EXPECT_EQ(hex(d.events), "00 FF 2F 00");  // silence after it: nothing more
}

TEST(SetUpBlock, StereoGivesEveryChannelAPanFromSixteenBitSamples) {
  WaveHeader h;
  h.channels = 2;
  h.bits = 16;
  h.byterate = 88200;
  WaveImage w(h, 44 + 2 * setupvalues(false) + 2000);
  std::vector<int> values;
  for (int ch = 0; ch < 16; ch++) {
    if (ch != 9) values.push_back(ch + 16);  // programs ch
    values.insert(values.end(), {2 * ch, 0, 127, ch == 15 ? 127 : ch});
  }
  w.put(44, values, 0x12);  // high bytes are dropped
  std::string expected;
  for (int ch = 0; ch < 16; ch++) expected += channelsetup(ch, ch == 9 ? -1 : ch, 64 + ch, 64, 127, ch == 15 ? 127 : ch);
  Format f;
  f.mono = 0;
  f.eightbit = 0;
  f.byterate = 88200;
  f.unitsperbeat = 768;
  Decoded d = decode(w.bytes, f);
  EXPECT_EQ(hex(d.setup), hex(unhex(expected)));
}

struct FrameCase {
  const char* name;
  std::vector<std::vector<int>> frames;  // delta, flags, operands
  const char* events;                    // written after the set-up block
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class Frames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Frames, DecodeToEvents) {
  const FrameCase& c = GetParam();
  WaveImage w = onesecond();
  w.putframes(firstframe8mono, c.frames);
  // A byte rate of 1 makes the recording last so long that no delta here
  // moves the track time ahead of the input.
  Format f;
  f.byterate = 1;
  EXPECT_EQ(hex(decode(w.bytes, f).events), hex(unhex(c.events)));
}

INSTANTIATE_TEST_SUITE_P(
    FlagClasses, Frames,
    ::testing::Values(
        // a held note is released at the end: note-on status runs on
        FrameCase{"noteon_bit0", {{0, 0x01, 3, 60, 100}}, "00 93 3C 64 | 00 3C 00 | 00 FF 2F 00"},
        FrameCase{"noteon_flags_3", {{0, 0x03, 0, 61, 1}}, "00 90 3D 01 | 00 3D 00 | 00 FF 2F 00"},
        FrameCase{"noteon_flags_7F", {{0, 0x7F, 0, 62, 127}}, "00 90 3E 7F | 00 3E 00 | 00 FF 2F 00"},
        FrameCase{"noteon_velocity_0_is_127", {{0, 0x01, 0, 60, 0}}, "00 90 3C 7F | 00 3C 00 | 00 FF 2F 00"},
        FrameCase{"noteoff_flags_2", {{0, 0x01, 0, 60, 100}, {0, 0x02, 0, 0}}, "00 90 3C 64 | 00 3C 00 | 00 FF 2F 00"},
        FrameCase{"noteoff_flags_4", {{0, 0x01, 0, 60, 100}, {0, 0x04, 0, 0}}, "00 90 3C 64 | 00 3C 00 | 00 FF 2F 00"},
        FrameCase{"noteoff_flags_E", {{0, 0x01, 0, 60, 100}, {0, 0x0E, 0, 0}}, "00 90 3C 64 | 00 3C 00 | 00 FF 2F 00"},
        FrameCase{"noteoff_on_empty_channel", {{0, 0x02, 5, 0}}, "00 FF 2F 00"},
        FrameCase{"noteoff_of_other_channel", {{0, 0x01, 1, 60, 100}, {0, 0x02, 2, 0}},
                  "00 91 3C 64 | 00 3C 00 | 00 FF 2F 00"},
        FrameCase{"controller", {{0, 0x10, 2, 7, 100}}, "00 B2 07 64 | 00 FF 2F 00"},
        FrameCase{"controller_flags_30", {{0, 0x30, 18, 91, 0}}, "00 B2 5B 00 | 00 FF 2F 00"},
        FrameCase{"program", {{0, 0x20, 1, 40}}, "00 C1 28 | 00 FF 2F 00"},
        FrameCase{"program_flags_60", {{0, 0x60, 15, 127}}, "00 CF 7F | 00 FF 2F 00"},
        FrameCase{"pitchbend_centre", {{0, 0x40, 0, 64, 0}}, "00 E0 00 40 | 00 FF 2F 00"},
        FrameCase{"pitchbend_top", {{0, 0x40, 4, 127, 127}}, "00 E4 7F 7F | 00 FF 2F 00"},
        FrameCase{"empty_frame", {{0, 0x00, 1, 60, 100}}, "00 FF 2F 00"},
        // delta 127 + 10 = 137 ticks ahead of the note-on, with the escape
        FrameCase{"delta_escape", {{0, 0x01, 0, 60, 100}, {127, 10, 0x02, 0, 0}},
                  "00 90 3C 64 | 81 09 3C 00 | 00 FF 2F 00"},
        FrameCase{"empty_frames_add_up", {{3, 0}, {4, 0}, {0, 0x20, 0, 1}}, "07 C0 01 | 00 FF 2F 00"},
        // the same note twice: each entry is released on its own
        FrameCase{"same_note_twice", {{0, 0x01, 0, 60, 100}, {0, 0x01, 0, 60, 90}},
                  "00 90 3C 64 00 3C 5A | 00 3C 00 00 3C 00 | 00 FF 2F 00"},
        // release goes channel by channel from 0 up, each list in order
        FrameCase{"release_order", {{0, 0x01, 3, 60, 100}, {0, 0x01, 1, 64, 100}, {0, 0x01, 3, 67, 100}},
                  "00 93 3C 64 | 00 91 40 64 | 00 93 43 64 | 00 91 40 00 | 00 93 3C 00 00 43 00 | 00 FF 2F 00"}),
    [](const auto& info) { return std::string(info.param.name); });

// Three notes [60, 64, 67] on channel 0, then a note-off with an index value.
struct HeldCase {
  const char* name;
  int index;
  const char* stopped;  // the note-off's bytes
  const char* released; // the note-offs at the end
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldNotes : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldNotes, IndexModuloTheCountKeepsTheListInOrder) {
  const HeldCase& c = GetParam();
  WaveImage w = onesecond();
  w.putframes(firstframe8mono,
              {{0, 0x01, 0, 60, 100}, {0, 0x01, 0, 64, 100}, {0, 0x01, 0, 67, 100}, {0, 0x02, 0, c.index}});
  const std::string expected = std::string("00 90 3C 64 00 40 64 00 43 64 ") + c.stopped + c.released + " 00 FF 2F 00";
  EXPECT_EQ(hex(decode(w.bytes).events), hex(unhex(expected)));
}

INSTANTIATE_TEST_SUITE_P(ThreeHeld, HeldNotes,
                         ::testing::Values(HeldCase{"index_0_first", 0, "00 3C 00 ", "00 40 00 00 43 00"},
                                           HeldCase{"index_4_second", 4, "00 40 00 ", "00 3C 00 00 43 00"},
                                           HeldCase{"index_2_last", 2, "00 43 00 ", "00 3C 00 00 40 00"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeldNotes, FourthNoteOnReadsOnlyDeltaFlagsAndChannel) {
  // 16-bit samples: the refused frame takes 3 values, 6 bytes, past the
  // 5-byte frame length, so the next frame starts 6 bytes on; had its note
  // and velocity been read it would start 10 bytes on.
  WaveHeader h;
  h.bits = 16;
  h.byterate = 44100;
  WaveImage w(h, 44 + 2 * setupvalues(true) + 1000);
  int32_t pos = w.putframes(44 + 2 * setupvalues(true),
                            {{0, 0x01, 0, 60, 100}, {0, 0x01, 0, 64, 100}, {0, 0x01, 0, 67, 100}});
  w.put(pos, {0, 0x01, 0});                // refused
  w.put(pos + 6, {0, 0x01, 1, 72, 100});
  Format f;
  f.eightbit = 0;
  f.byterate = 44100;
  EXPECT_EQ(hex(decode(w.bytes, f).events),
            hex(unhex("00 90 3C 64 00 40 64 00 43 64 | 00 91 48 64 | 00 90 3C 00 00 40 00 00 43 00 | 00 91 48 00 | "
                      "00 FF 2F 00")));
}

TEST(CatchUp, ReadsTheNextFrameWhereTheTrackTimeStandsAfterAProgressLine) {
  WaveImage w = onesecond();
  w.put(107, {100, 0});           // 100 ticks pass: 13.020833 % of 768
  w.put(112, {0, 0x01, 0, 50, 100});  // passed over by the move to 2876
  w.put(2876, {0, 0x02, 5});       // 3 values; the frame counts from 112, so no padding
  w.put(2879, {0, 0x01, 0, 60, 100});
  Decoded d = decode(w.bytes);
  EXPECT_EQ(hex(d.events), hex(unhex("64 90 3C 64 | 00 3C 00 | 00 FF 2F 00")));
  // 112 of 22094 bytes before the move; 22094 at the end
  EXPECT_EQ(d.progress, "0.5%  \r100.0%  \r");
}

TEST(DeltaClipping, TheTrackEndsExactlyAtTotalTicks) {
  // 200 bytes lasting 14 ms: 10 ticks, and the position of tick t is 20 t.
  WaveImage w(WaveHeader(), 200);
  w.put(107, {4, 0x01, 0, 60, 100});  // tick 4
  w.put(112, {4, 0x02, 0, 0});        // tick 8; padded to 117, behind tick 8's position 160
  w.put(160, {5, 0x01, 0, 62, 100});  // 8 + 5 passes 10: the delta becomes 2
  // then the move to 200 reads past the end: delta 254, and decoding ends
  Format f;
  f.byterate = 14285;
  Decoded d = decode(w.bytes, f);
  EXPECT_EQ(hex(d.events), hex(unhex("04 90 3C 64 | 04 3C 00 | 02 3E 64 | 00 3E 00 | 00 FF 2F 00")));
  EXPECT_EQ(d.progress, "58.5%  \r82.5%  \r100.0%  \r");
}

TEST(EndOfInput, AFrameCutOffReadsItsMissingValuesAs127) {
  // 113 bytes: the second frame's delta is the last byte, its flags lie past
  // the end: a note-on on channel 15, note 127, velocity 127.
  WaveImage w(WaveHeader(), 113);
  Decoded d = decode(w.bytes);
  EXPECT_EQ(hex(d.events), hex(unhex("00 9F 7F 7F | 00 7F 00 | 00 FF 2F 00")));
  // the padding seek leaves the position at 117 of 113
  EXPECT_EQ(d.progress, "103.5%  \r");
}

TEST(EndOfInput, SilenceOnlyAdvancesFrameByFrame) {
  Decoded d = decode(onesecond().bytes);
  EXPECT_EQ(hex(d.events), "00 FF 2F 00");
  EXPECT_EQ(d.progress, "100.0%  \r");  // at 22097, where the last frame's padding ends
}

TEST(EndOfInput, NoTicksAtAllLetsOnlyDeltaZeroFramesThrough) {
  // 200 bytes lasting 1 ms: 0.768 ticks, truncated to 0.
  WaveImage w(WaveHeader(), 200);
  w.putframes(107, {{0, 0x01, 0, 60, 100}, {3, 0x01, 0, 62, 100}});
  Format f;
  f.byterate = 200000;
  Decoded d = decode(w.bytes, f);
  EXPECT_EQ(hex(d.events), hex(unhex("00 90 3C 64 | 00 3C 00 | 00 FF 2F 00")));
  EXPECT_EQ(d.progress, "56.5%  \r");  // the second frame's delta was read: 113 of 200
}

}  // namespace
