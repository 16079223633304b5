// The keeppauses option: a large pause is still reported, but the track
// goes on and the clocks advance by the pause. Without it the defined rule
// holds (the track ends at the pause).
#include <gtest/gtest.h>

#include <notaflux/smfmergedreader.h>

#include "readerfixture.h"

namespace {

// Notes on channel 0; 96 ticks a quarter note at 500000 µs: 96 ticks
// are 500 ms, one tick 5.2083 ms.
// A rest of 750000 ticks is 65 minutes 6.25 s; 0x1000000 ticks is a delta
// the reader always calls large.
const char* const hourrest =
    "00 90 3C 64"     // note on at 0
    "60 80 3C 00"     // note off at 96 (500 ms)
    "AD E3 30 90 3E 64"  // 750000 ticks later (3906.25 s): note on
    "60 80 3E 00"     // note off 96 ticks after it
    "00 FF 2F 00";
const char* const hugedelta =
    "00 90 3C 64"
    "88 80 80 00 80 3C 00"  // delta 0x1000000: note off
    "00 FF 2F 00";

class Clocks : public RecordingReader {
public:
  using RecordingReader::RecordingReader;
  std::vector<uint32_t> millis;
  void noteoff(int16_t c, int16_t n, int16_t v) override {
    millis.push_back(curmillis_);
    RecordingReader::noteoff(c, n, v);
  }
};

struct PauseCase {
  const char* name;
  const char* events;
  uint16_t options;
  int noteoffs;              // delivered
  uint32_t lastoffmillis;    // curmillis_ at the last note off
};

// A case shows as its name, so that test names stay the same from build
// to build.
void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

class KeepPauses : public ::testing::TestWithParam<PauseCase> {};

TEST_P(KeepPauses, PlainReader) {
  const PauseCase& c = GetParam();
  TempDir dir;
  std::string path = dir.file("in.mid", onetrack(c.events));
  Clocks reader(path.c_str());
  reader.options_ = c.options;
  reader.logprogress = false;
  ASSERT_EQ(reader.readfile(), 1);
  EXPECT_EQ(static_cast<int>(reader.millis.size()), c.noteoffs);
  if (!reader.millis.empty()) {
    EXPECT_EQ(reader.millis.back(), c.lastoffmillis);
  }
  // The pause is reported either way, once.
  int pauses = 0;
  for (const std::string& line : reader.log) pauses += line.rfind("largepause ", 0) == 0;
  EXPECT_EQ(pauses, 1);
}

const PauseCase cases[] = {
    // defined rule: the clock is replaced by the pause (750000 × 5 ms) and
    // the track ends after the event at the pause
    {"HourDefault", hourrest, 0, 1, 500},
    {"HourKept", hourrest, SmfReader::keeppauses, 2, 3907250},
    {"HugeDefault", hugedelta, 0, 0, 0},
    // 0x1000000 ticks × 5.208333 ms = 87381333.33 ms
    {"HugeKept", hugedelta, SmfReader::keeppauses, 1, 87381333},
};

INSTANTIATE_TEST_SUITE_P(Reader, KeepPauses, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<PauseCase>& i) { return std::string(i.param.name); });

// The merged walk: a pause in one track no longer ends the whole walk.
TEST(KeepPausesMerged, EveryTrackReadToItsEnd) {
  Bytes file = mthd(1, 2) + mtrk(unhex(hourrest)) + mtrk(unhex("00 91 40 64 83 60 81 40 00 00 FF 2F 00"));
  TempDir dir;
  std::string path = dir.file("in.mid", file);
  for (bool keep : {false, true}) {
    Recording<SmfMergedReader> reader;
    reader.logprogress = false;
    reader.logtime = false;
    reader.open(path.c_str(), nullptr, 0);
    reader.options_ = keep ? SmfReader::keeppauses : 0;
    ASSERT_EQ(reader.readfile(), 1);
    int offs = 0;
    for (const std::string& line : reader.log) offs += line.rfind("noteoff ", 0) == 0;
    EXPECT_EQ(offs, keep ? 3 : 2) << (keep ? "kept" : "default");
  }
}

}  // namespace
