// The recording's timing: duration, total ticks, frame length and the
// position that corresponds to a track time.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "decoder.h"

namespace {

struct DurationCase {
  const char* name;
  int32_t inputlength;
  int32_t byterate;
  int32_t unitsperbeat;
  int32_t durationms;
  int32_t totalticks;
};
void PrintTo(const DurationCase& c, std::ostream* os) { *os << c.name; }

class Duration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(Duration, TruncatesEachQuotientAndClampsToThirtyTwoBits) {
  const DurationCase& c = GetParam();
  EXPECT_EQ(durationms(c.inputlength, c.byterate), c.durationms);
  EXPECT_EQ(totalticks(c.durationms, c.unitsperbeat, 500000), c.totalticks);
}

INSTANTIATE_TEST_SUITE_P(
    Timing, Duration,
    ::testing::Values(
        // 768 ticks a second at 22050 8-bit mono
        DurationCase{"one_second_at_22050", 22094, 22050, 384, 1001, 768},
        DurationCase{"ten_seconds_at_22050", 220544, 22050, 384, 10001, 7680},
        DurationCase{"ten_seconds_at_44100_stereo16", 1764044, 176400, 768, 10000, 15360},
        // 44 bytes last 1 ms, and 0.768 ticks truncate to none
        DurationCase{"header_only", 44, 22050, 384, 1, 0},
        DurationCase{"one_ms_at_768", 44, 22050, 768, 1, 1},
        // a byte rate of 1: 2^31-1 s would not fit, nor would its ticks at 768
        DurationCase{"tiny_byterate_clamps_duration", 2147483647, 1, 384, 2147483647, 1649267440},
        DurationCase{"tiny_byterate_clamps_ticks", 2147483647, 1, 768, 2147483647, 2147483647},
        DurationCase{"byterate_zero", 22094, 0, 384, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameLength, IsTheUpperSixteenBitsOfTheLengthPlusFive) {
  const struct {
    int32_t inputlength;
    uint16_t framelength;
  } cases[] = {{44, 5},        {65535, 5},      {65536, 6},          {131071, 6}, {131072, 7},
               {220544, 8},    {1764044, 31},   {67108908, 1029},    {1073741868, 16389},
               {2147483647, 32772}};
  for (const auto& c : cases) EXPECT_EQ(framelength(c.inputlength), c.framelength) << c.inputlength;
}

TEST(ExpectedPosition, RoundsThePercentageToAFloat) {
  const struct {
    int32_t inputlength, totalticks;
    uint32_t now;
    int32_t expected;
  } cases[] = {
      {22094, 768, 0, 0},
      {22094, 768, 100, 2876},  // 13.020833 % of the file
      {22094, 768, 767, 22065},
      {22094, 768, 768, 22094},
      {1764044, 15360, 1, 114},
      {1764044, 15360, 7680, 882022},
      {220544, 7680, 3333, 95712},
      // the percentage keeps 24 bits: 46.566128 % rather than 1e9 / (2^31-1)
      {2147483647, 2147483647, 1000000000, 999999979},
      {22094, 0, 0, 0},  // no ticks at all: the percentage counts as 0
      {22094, 0, 5, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expectedposition(c.inputlength, c.totalticks, c.now), c.expected)
        << c.inputlength << " " << c.totalticks << " " << c.now;
}

}  // namespace
