// The tempo map: times of ticks across tempo changes in any track, per
// track in format 2, SMPTE divisions, and its inverse.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <notaflux/smftempomap.h>

#include "hex.h"
#include "smfbytes.h"
#include "tempfile.h"

namespace {

// FF 51 03 tttttt
const char* const tempo250k = "FF 51 03 03 D0 90";
const char* const tempo1m = "FF 51 03 0F 42 40";

struct Point {
  int16_t track;
  uint32_t tick;
  uint64_t micros;
};

struct MapCase {
  const char* name;
  Bytes bytes;
  std::vector<Point> points;
  size_t tempi;  // tempo events of track 1's sequence
};

// A case shows as its name, so that test names stay the same from build
// to build.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

std::vector<MapCase> cases() {
  std::string notes = "00 90 3C 64 83 60 80 3C 00";  // note at 0, off at 480
  return {
      // division 96, tempo map in track 1: 500000 until 192, 250000 after
      {"MapInTrack1", smffile(1, 96, {std::string("81 40 ") + tempo250k, notes}),
       {{1, 0, 0}, {2, 192, 1000000}, {2, 480, 1000000 + 288 * 250000 / 96}, {2, 100, 520833}}, 1},
      // the same map kept in the second track
      {"MapInTrack2", smffile(1, 96, {notes, std::string("81 40 ") + tempo250k}),
       {{1, 480, 1750000}, {2, 192, 1000000}, {1, 97, 505208}}, 1},
      // changes in two tracks interleave by tick
      {"MapInTwoTracks", smffile(1, 96, {std::string("60 ") + tempo1m, std::string("81 40 ") + tempo250k}),
       {{1, 96, 500000}, {1, 192, 1500000}, {1, 288, 1750000}}, 2},
      // two changes at one tick: the later one holds
      {"SameTick", smffile(0, 96, {std::string("60 ") + tempo1m + " 00 " + tempo250k}),
       {{1, 192, 750000}}, 2},
      // format 2: every track is timed by its own tempo events alone
      {"Format2", smffile(2, 96, {std::string("00 ") + tempo1m, std::string("00 ") + tempo250k, notes}),
       {{1, 96, 1000000}, {2, 96, 250000}, {3, 96, 500000}, {9, 96, 500000}}, 1},
      // SMPTE 25 frames × 40 ticks: 1000 ticks a second; tempo ignored
      {"Smpte25x40", smffile(1, 0xE728, {std::string("00 ") + tempo1m, notes}),
       {{1, 1000, 1000000}, {2, 480, 480000}, {1, 1, 1000}}, 0},
      // SMPTE 30 × 80: 2400 ticks a second
      {"Smpte30x80", smffile(1, 0xE250, {notes}), {{1, 2400, 1000000}, {1, 1, 416}}, 0},
      // SMPTE 29 (30 drop frame: 30000/1001 frames a second) × 4
      {"Smpte2997x4", smffile(1, 0xE304, {notes}), {{1, 12000, 100100000}}, 0},
      // division 0: no tick takes time
      {"DivisionZero", smffile(1, 0, {std::string("00 ") + tempo1m}), {{1, 5000, 0}}, 1},
  };
}

class TempoMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(TempoMap, TimesOfTicks) {
  const MapCase& c = GetParam();
  TempDir dir;
  SmfTempoMap map;
  ASSERT_EQ(map.read(dir.file("in.mid", c.bytes).c_str()), 1);
  EXPECT_EQ(map.tempocount(1), c.tempi);
  for (const Point& p : c.points) {
    EXPECT_EQ(map.micros(p.tick, p.track), p.micros) << "track " << p.track << " tick " << p.tick;
    if (map.division() == 0) continue;
    // the inverse: the tick is the last one at or before its own time
    uint32_t back = map.tickat(p.micros, p.track);
    EXPECT_LE(map.micros(back, p.track), p.micros);
    EXPECT_GT(map.micros(back + 1, p.track), p.micros);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, TempoMap, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<MapCase>& i) { return std::string(i.param.name); });

// Every tick's time against a step-by-step sum over a map built by hand,
// asked out of order so that the look-up's memory of the last change is
// exercised both ways.
TEST(TempoMapByHand, MatchesTickByTickSum) {
  SmfTempoMap map;
  map.reset(1, 7);
  map.addtempo(2, 30, 333333);
  map.addtempo(1, 10, 0);  // a stretch where ticks take no time
  map.addtempo(1, 20, 123457);
  map.finish();
  std::vector<uint64_t> units(61, 0);
  for (uint32_t t = 1; t <= 60; ++t) {
    uint32_t tempo = t <= 10 ? 500000 : t <= 20 ? 0 : t <= 30 ? 123457 : 333333;
    units[t] = units[t - 1] + tempo;
  }
  for (uint32_t t : {60u, 0u, 15u, 16u, 59u, 21u, 31u, 30u, 3u, 45u}) EXPECT_EQ(map.micros(t), units[t] / 7) << t;
  EXPECT_EQ(map.tempoat(15), 0u);
  EXPECT_EQ(map.tempoat(31), 333333u);
  EXPECT_EQ(map.changes().size(), 4u);
  // the last tick of the stretch without time
  EXPECT_EQ(map.tickat(units[10] / 7), 20u);
  // far beyond the last tempo
  EXPECT_EQ(map.micros(UINT32_MAX), (units[30] + (UINT32_MAX - 30ull) * 333333) / 7);
  EXPECT_EQ(map.tickat(UINT64_MAX), UINT32_MAX);
}

TEST(TempoMapByHand, NoFileIsAllZero) {
  SmfTempoMap map;
  EXPECT_EQ(map.micros(1000), 0u);
  EXPECT_EQ(map.read("/nonexistent/x.mid"), 0);
  EXPECT_EQ(map.micros(1000), 0u);
}

}  // namespace
