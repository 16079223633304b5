// The encoder in process: every event at the tick nearest to its time by
// the library's tempo map (sequences of format 2 one after another), the
// set-up block taken from each channel's first values, the shortest
// recording, the reader's problems handed to the caller, and every file of
// the corpus read without harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <notaflux/smfnotes.h>
#include <notaflux/smftempomap.h>

#include "corpusfiles.h"
#include "encoder.h"
#include "sampling.h"
#include "tempfile.h"
#include "writercapture.h"

namespace {

using Body = std::function<void(SmfWriter&)>;

struct Encoded {
  bool read = false;
  std::vector<std::string> problems;  // "error TEXT", "warning TEXT"
  MidiEncoder encoder;
  explicit Encoded(const RecordingFormat& f) : encoder(f) {}
};

void encodefile(const std::string& path, Encoded& e) {
  FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  e.encoder.report = [&](const char* kind, const char* text) { e.problems.push_back(std::string(kind) + " " + text); };
  e.read = e.encoder.read(in, path.c_str());
  std::fclose(in);
}

struct TimingCase {
  const char* name;
  Body body;
  uint32_t rate;
};
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class EventTimes : public ::testing::TestWithParam<TimingCase> {};

// The end of each track in its own time, for the sequences of format 2.
std::vector<uint64_t> sequencestarts(const std::string& path, const SmfTempoMap& map) {
  struct Ends : SmfReader {
    std::vector<uint32_t> ticks;
    void endtrack(int16_t) override { ticks.push_back(curticks_); }
  } ends;
  FILE* f = std::fopen(path.c_str(), "rb");
  ends.open(nullptr, f, SmfStream::readwindow);
  ends.readfile();
  std::fclose(f);
  std::vector<uint64_t> starts = {0};
  for (size_t i = 0; i < ends.ticks.size(); i++)
    starts.push_back(starts.back() + map.micros(ends.ticks[i], static_cast<int16_t>(i + 1)));
  return starts;
}

TEST_P(EventTimes, AreTheNearestTicksToTheTempoMapsTimes) {
  const TimingCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("f.mid", written([&](CapturingWriter& w) { c.body(w); }));
  Encoded e({c.rate, 1, 8});
  encodefile(path, e);
  ASSERT_TRUE(e.read);
  SmfTempoMap map;
  ASSERT_EQ(map.read(path.c_str()), 1);
  const std::vector<uint64_t> starts = map.format() == 2 ? sequencestarts(path, map) : std::vector<uint64_t>(40, 0);
  std::vector<SmfNote> notes;
  ASSERT_EQ(readnotes(path.c_str(), &notes), 1);
  const uint64_t u = (c.rate & 0xFFFF) == 22050 ? 384 : 768;
  // the notes' starts as (tick, channel, key), both ways
  std::vector<std::vector<uint32_t>> expected, placed;
  for (const SmfNote& n : notes) {
    const uint64_t at = starts[static_cast<size_t>(n.track - 1)] + n.startmicros;
    expected.push_back({static_cast<uint32_t>((at * u + 250000) / 500000), static_cast<uint32_t>(n.channel),
                        static_cast<uint32_t>(n.key)});
  }
  for (const MidiEncoder::Planned& p : e.encoder.events())
    if (p.event.kind == FrameEvent::Kind::noteon) placed.push_back({p.tick, p.event.channel, p.event.a});
  std::sort(expected.begin(), expected.end());
  std::sort(placed.begin(), placed.end());
  EXPECT_EQ(placed, expected);
  EXPECT_GE(expected.size(), 10u);
}

// count notes on channels 0 to 2 in turn, keys from first on
void notes(SmfWriter& w, int count, uint32_t apart, int first = 40) {
  for (int i = 0; i < count; i++) {
    w.noteon(static_cast<int16_t>(i % 3), static_cast<int16_t>(first + i), 100);
    w.time(apart);
    w.noteon(static_cast<int16_t>(i % 3), static_cast<int16_t>(first + i), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tempo, EventTimes,
    ::testing::Values(
        TimingCase{"tempo_changes_in_the_second_track",
                   [](SmfWriter& w) {
                     w.header(1, 0, 480);
                     w.track();
                     notes(w, 30, 97);
                     w.endtrack();
                     w.track();
                     for (uint32_t t : {100000u, 833333u, 250001u, 1000000u, 77777u}) {
                       w.tempo(t);
                       w.time(313);
                     }
                     w.endtrack();
                   },
                   44100},
        TimingCase{"tempo_in_both_tracks_at_one_tick",
                   [](SmfWriter& w) {
                     w.header(1, 0, 96);
                     w.track();
                     w.time(50);
                     w.tempo(300000);
                     notes(w, 12, 25);
                     w.endtrack();
                     w.track();
                     w.time(50);
                     w.tempo(700000);  // the later track's holds from that tick
                     notes(w, 12, 31, 80);
                     w.endtrack();
                   },
                   22050},
        TimingCase{"smpte_24_frames",
                   [](SmfWriter& w) {
                     w.header(0, 0, static_cast<int16_t>(0xE864));  // -24 frames, 100 ticks
                     w.track();
                     notes(w, 20, 333);
                   },
                   48000},
        TimingCase{"smpte_29_97_frames",
                   [](SmfWriter& w) {
                     w.header(0, 0, static_cast<int16_t>(0xE304));  // -29, 4 ticks a frame
                     w.track();
                     notes(w, 20, 7);
                   },
                   44100},
        TimingCase{"format_2_each_sequence_its_tempo",
                   [](SmfWriter& w) {
                     w.header(2, 0, 120);
                     for (uint32_t t : {400000u, 900000u, 500000u}) {
                       w.track();
                       w.tempo(t);
                       notes(w, 5, 100);
                       w.time(17);
                       w.endtrack();
                     }
                   },
                   44100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SetupBlock, TakesEachChannelsFirstValuesBeforeItsFirstNote) {
  TempDir dir;
  const std::string path = dir.file("f.mid", written([](CapturingWriter& w) {
    w.header(0, 0, 96);
    w.track();
    w.program(0, 5);
    w.volume(0, 90);
    w.volume(0, 20);  // the first counts
    w.program(1, 40);  // beyond the block's sixteen programs
    w.volume(1, 30);   // below its half scale
    w.pan(2, 10);
    w.reverb(3, 100);
    w.chorus(3, 70);
    w.time(10);
    w.noteon(4, 60, 100);
    w.program(4, 7);  // after the channel's first note
    w.volume(4, 80);
    w.time(10);
    w.noteon(4, 60, 0);
    w.program(9, 3);  // the percussion channel has no program in the block
  }));
  Encoded e({44100, 2, 16});
  encodefile(path, e);
  ASSERT_TRUE(e.read);
  auto setup = [&](int ch) {
    const ChannelSetup& s = e.encoder.setup().channel[ch];
    return std::vector<int>{s.program, s.volume, s.reverb, s.chorus, s.pan};
  };
  EXPECT_EQ(setup(0), (std::vector<int>{5, 90, 64, 64, 64}));
  EXPECT_EQ(setup(1), (std::vector<int>{0, 64, 64, 64, 64}));
  EXPECT_EQ(setup(2), (std::vector<int>{0, 100, 64, 64, 10}));
  EXPECT_EQ(setup(3), (std::vector<int>{0, 100, 100, 70, 64}));
  EXPECT_EQ(setup(4), (std::vector<int>{0, 100, 64, 64, 64}));
  // every one of them goes into a frame at its time all the same
  EXPECT_EQ(e.encoder.result().counts.programs, 4u);
  EXPECT_EQ(e.encoder.result().counts.controllers, 7u);
}

// Whether a recording of length carries every event and ends clean.
bool carriesall(const MidiEncoder& m, const RecordingFormat& f, int32_t length) {
  SampleCoder coder(f, length);
  for (const MidiEncoder::Planned& p : m.events())
    if (!coder.put(p.tick - coder.now(), p.event)) return false;
  return coder.endsclean();
}

struct LengthCase {
  const char* name;
  Body body;
  RecordingFormat format;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class RecordingLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(RecordingLength, IsTheShortestThatCarriesEveryEvent) {
  const LengthCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("f.mid", written([&](CapturingWriter& w) { c.body(w); }));
  Encoded e(c.format);
  encodefile(path, e);
  ASSERT_TRUE(e.read);
  const int32_t length = e.encoder.result().length;
  EXPECT_FALSE(e.encoder.result().full);
  EXPECT_TRUE(carriesall(e.encoder, c.format, length));
  EXPECT_FALSE(carriesall(e.encoder, c.format, length - c.format.blockalign()));
  EXPECT_EQ((length - 44) % c.format.blockalign(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, RecordingLength,
    ::testing::Values(
        // as long as the music: the last event's tick decides
        LengthCase{"sparse_notes",
                   [](SmfWriter& w) {
                     w.header(0, 0, 96);
                     w.track();
                     notes(w, 20, 96);
                   },
                   {44100, 2, 16}},
        // longer than the music: the frames of a burst need the room
        LengthCase{"a_burst_longer_than_its_time",
                   [](SmfWriter& w) {
                     w.header(0, 0, 96);
                     w.track();
                     for (int i = 0; i < 5000; i++) w.control(0, 1, static_cast<int16_t>(i % 128));
                     w.time(1);
                     w.control(0, 1, 0);
                   },
                   {8000, 1, 8}},
        LengthCase{"a_burst_at_the_end",
                   [](SmfWriter& w) {
                     w.header(0, 0, 96);
                     w.track();
                     w.time(960);
                     for (int i = 0; i < 300; i++) w.pitchbend(1, static_cast<int16_t>(i * 50));
                   },
                   {22050, 2, 16}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderProblems, GoToTheCallerAndAnErrorFailsTheRead) {
  TempDir dir;
  Bytes midi = written([](CapturingWriter& w) {
    const uint8_t on[] = {0xC8, 100};  // 0xC8 as the note: a warning
    w.header(0, 0, 96);
    w.track();
    w.event(0x90, 2, on);
    w.time(10);
    w.noteon(0, 60, 100);
  });
  const std::string warned = dir.file("warned.mid", midi);
  Encoded e({44100, 2, 16});
  encodefile(warned, e);
  EXPECT_TRUE(e.read);
  EXPECT_EQ(e.problems, std::vector<std::string>{"warning invalid note value used"});

  midi.resize(midi.size() - 6);  // the track breaks off
  const std::string cut = dir.file("cut.mid", midi);
  Encoded f({44100, 2, 16});
  encodefile(cut, f);
  EXPECT_FALSE(f.read);
  ASSERT_FALSE(f.problems.empty());
  EXPECT_EQ(f.problems.back().substr(0, 6), "error ");
}

// Every file, good or bad: read to its end or to an error, and, when it
// was read, a recording of the length worked out written whole.
TEST(WholeCorpus, EncodesOrFailsCleanly) {
  const std::vector<std::string> files = corpusfiles();
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  int read = 0;
  for (size_t i = 0; i < files.size(); i += corpusstride) {
    const std::string& path = files[i];
    SCOPED_TRACE(path);
    const RecordingFormat f{1000, 1, 8};  // small recordings
    Encoded e(f);
    encodefile(path, e);
    if (!e.read) {
      EXPECT_FALSE(e.problems.empty());
      continue;
    }
    read++;
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(e.encoder.write(out));
    EXPECT_EQ(std::ftell(out), e.encoder.result().length);
    std::fclose(out);
  }
  EXPECT_GT(read, static_cast<int>(63 / corpusstride));
}

}  // namespace
