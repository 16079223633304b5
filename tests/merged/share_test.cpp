// The share of data passed that both walks report, with the span of byte
// counts that give the same share: every count inside the span gives it,
// the counts just outside give another, so that a walk that trusts the span
// reports what a division at every event would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "smfreader_walk.h"

namespace {

using notaflux::detail::ShareSpan;
using notaflux::detail::sharespan;

int64_t divided(int64_t passed, int64_t length) { return std::min<int64_t>(passed * 100 / length, 100); }

struct ShareCase {
  const char* name;
  int64_t length;
};

class Share : public ::testing::TestWithParam<ShareCase> {};

TEST_P(Share, SpanHoldsExactlyTheCountsOfItsShare) {
  const int64_t length = GetParam().length;
  // counts around every share's first byte, and past the end
  for (int64_t p = 0; p <= 101; p++) {
    const int64_t first = (p * length + 99) / 100;
    for (int64_t passed = std::max<int64_t>(first - 2, 0); passed <= first + 2; passed++) {
      const ShareSpan s = sharespan(passed, length);
      ASSERT_EQ(s.percent, divided(passed, length)) << "passed " << passed;
      ASSERT_TRUE(s.holds(passed)) << "passed " << passed;
      EXPECT_EQ(divided(s.low, length), s.percent) << "the span's first count, from " << passed;
      if (s.low > 0) {
        EXPECT_NE(divided(s.low - 1, length), s.percent) << "below the span of " << passed;
      }
      if (s.percent < 100) {
        const int64_t next = s.low + static_cast<int64_t>(s.span);
        EXPECT_NE(divided(next, length), s.percent) << "above the span of " << passed;
        EXPECT_EQ(divided(next - 1, length), s.percent) << "the span's last count, from " << passed;
      } else {
        EXPECT_TRUE(s.holds(INT64_MAX / 2)) << "all counts past the end are the whole";
      }
    }
  }
}

const ShareCase sharecases[] = {
    {"OneByte", 1},           {"FewerBytesThanShares", 7},    {"ExactlyAHundred", 100},
    {"OneMoreThanAHundred", 101}, {"OddLength", 12345},      {"PastFortyTwoMegabytes", 45000000},
    {"LargestPosition", INT32_MAX},
};

INSTANTIATE_TEST_SUITE_P(Cases, Share, ::testing::ValuesIn(sharecases),
                         [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

}  // namespace
