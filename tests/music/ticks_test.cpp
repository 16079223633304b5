// Tick and microsecond conversion: the order of the steps decides the
// rounding, so the cases pin the truncations down, not the exact values.
#include <gtest/gtest.h>

#include <string>

#include <notaflux/smfreader.h>

namespace {

struct Case {
  const char* name;
  int16_t unitsperbeat;
  uint32_t value;
  uint32_t msperbeat;
  uint32_t expected;
};

// A reader over no file; the division is set as a header would set it.
uint32_t unitstotime(int16_t unitsperbeat, uint32_t units, uint32_t msperbeat) {
  SmfReader r;
  r.unitsperbeat_ = unitsperbeat;
  return r.unitstotime(units, msperbeat);
}

uint32_t timetounits(int16_t unitsperbeat, uint32_t time, uint32_t msperbeat) {
  SmfReader r;
  r.unitsperbeat_ = unitsperbeat;
  return r.timetounits(time, msperbeat);
}

TEST(UnitsToTime, DividesTheLargerFactorFirst) {
  const Case cases[] = {
      {"tempo divided first", 480, 960, 500000, 999360},  // 960 * 1041, not 1000000
      {"units divided first", 3, 10, 5, 15},              // 5 * (10 / 3)
      {"tempo divided first, small", 3, 5, 10, 15},       // 5 * (10 / 3)
      {"units equal to the tempo", 7, 1000, 1000, 142000},
      {"no units", 480, 0, 500000, 0},
      // a product beyond 32 bits is held at the largest value, not wrapped
      {"product held", 1, 100000, 100000, 0xFFFFFFFFu},
      {"a million ticks held", 96, 1000000, 500000, 0xFFFFFFFFu},  // 5.2e9 µs, not 913032704
      // a negative division is widened with its sign: 0xFFFFFFFF, not 0xFFFF
      {"negative division", -1, 0xFFFFFFFFu, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unitstotime(c.unitsperbeat, c.value, c.msperbeat), c.expected);
  }
}

TEST(TimeToUnits, CancelsTwosThenTakesTheExactOrTheQuotientFirstForm) {
  const Case cases[] = {
      {"division halved, quotient first", 480, 1000000, 500000, 960},
      {"time halved, exact", 3, 2000000, 500000, 12},
      {"truncated to nothing", 96, 1000, 500000, 0},
      {"no time", 480, 0, 500000, 0},
      {"65535 exact", 480, 65535, 500000, 62},          // 65535 * 15 / 15625
      {"65536 quotient first", 480, 65536, 500000, 60},  // 15 * (65536 / 15625)
      {"65536 at 96 per beat", 96, 65536, 500000, 12},
      {"odd tempo, exact", 480, 1000, 3, 160000},
      {"odd tempo, quotient first", 480, 100000, 3, 15999840},  // 480 * 33333
      // twos come from the division before the time: t stays 131070 and
      // takes the quotient-first form (taking them from t would give 25)
      {"division before time", 6, 131070, 31250, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(timetounits(c.unitsperbeat, c.value, c.msperbeat), c.expected);
  }
}

TEST(TicksDeath, ConversionsNeedADivisionAndATempo) {
  EXPECT_DEATH(unitstotime(0, 960, 500000), "Assertion failed: unitsperbeat_ != 0, file NOTAFLUX, line [0-9]+");
  EXPECT_DEATH(timetounits(0, 1000, 500000), "Assertion failed: unitsperbeat_ != 0, file NOTAFLUX, line [0-9]+");
  EXPECT_DEATH(timetounits(480, 1000, 0), "Assertion failed: msperbeat > 0, file NOTAFLUX, line [0-9]+");
}

}  // namespace
