// The millisecond clock and its inverse, checked against the step-by-step
// algorithms they replace (copied here as references) over generated
// arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include <notaflux/smfreader.h>

namespace {

class ClockReader : public SmfReader {
public:
  int pauses = 0;
  void largepause(int32_t) override { ++pauses; }
};

struct Clock {
  uint32_t millis;
  uint32_t rest;
  bool pause;
  bool operator==(const Clock& o) const { return millis == o.millis && rest == o.rest && pause == o.pause; }
};
std::ostream& operator<<(std::ostream& os, const Clock& c) {
  return os << "{" << c.millis << ", " << c.rest << (c.pause ? ", pause}" : "}");
}

struct Args {
  uint32_t tempo;
  int32_t divisor;
  uint32_t delta;
  uint32_t millis;
  uint32_t rest;
};
std::ostream& operator<<(std::ostream& os, const Args& a) {
  return os << "tempo " << a.tempo << " millidivisor " << a.divisor << " delta " << a.delta << " curmillis "
            << a.millis << " millirest " << a.rest;
}

// The clock advanced one chunk of ticks at a time, in 32-bit arithmetic.
// `wrapped` tells when the rest itself passed 2^32 (a chunk forced to one
// tick with no room left), which loses 2^32 units of rest.
Clock stepwise(const Args& a, bool& wrapped) {
  uint32_t curmillis = a.millis, millirest = a.rest, delta = a.delta;
  uint32_t divisor = static_cast<uint32_t>(a.divisor);
  wrapped = false;
  if (delta == 0 || divisor == 0) return {curmillis, millirest, false};
  uint32_t q = a.tempo / divisor, r = a.tempo % divisor;
  if ((delta / 1000) * q >= 3600 || delta >= 0x1000000) return {delta * q, 0, true};
  if (r == 0) return {curmillis + delta * q, millirest, false};
  while (delta > 0) {
    uint32_t k = (0xFFFFFFFFu - millirest) / r;
    if (k > delta) k = delta;
    else if (k == 0) k = 1, wrapped = true;
    curmillis += q * k;
    millirest += r * k;
    delta -= k;
    curmillis += millirest / divisor;
    millirest %= divisor;
  }
  return {curmillis, millirest, false};
}

// The same steps with a rest that cannot wrap: the exact clock.
Clock stepwiseexact(const Args& a) {
  uint32_t curmillis = a.millis, delta = a.delta;
  uint64_t millirest = a.rest;
  uint32_t divisor = static_cast<uint32_t>(a.divisor);
  uint32_t q = a.tempo / divisor, r = a.tempo % divisor;
  while (delta > 0) {
    uint32_t k = delta < 0x10000u ? delta : 0x10000u;  // r * k < 2^48
    curmillis += q * k;
    millirest += static_cast<uint64_t>(r) * k;
    delta -= k;
    curmillis += static_cast<uint32_t>(millirest / divisor);
    millirest %= divisor;
  }
  return {curmillis, static_cast<uint32_t>(millirest), false};
}

// warm: the tempo and division were seen before (one tick earlier), so a
// short delta takes the clock's quick path.
Clock advanced(const Args& a, bool warm = false) {
  ClockReader reader;
  reader.tempo_ = a.tempo;
  reader.millidivisor_ = a.divisor;
  if (warm) {
    reader.advancetime(1);
    reader.trackdone_ = 0;
    reader.pauses = 0;
  }
  reader.curmillis_ = a.millis;
  reader.millirest_ = a.rest;
  reader.advancetime(a.delta);
  EXPECT_EQ(reader.trackdone_, reader.pauses) << a;
  return {reader.curmillis_, reader.millirest_, reader.pauses == 1};
}

std::vector<Args> generatedclocks() {
  std::mt19937 random(20240601);
  auto pick = [&](const std::vector<uint32_t>& values) { return values[random() % values.size()]; };
  auto upto = [&](uint32_t n) { return static_cast<uint32_t>(random() % (static_cast<uint64_t>(n) + 1)); };
  const std::vector<uint32_t> tempi = {0, 1, 2, 999, 1000, 500000, 999999, 0xFFFFFE, 0xFFFFFF};
  const std::vector<int32_t> divisions = {1, 24, 96, 480, 960, 32766, 32767, -1, -2, -25 * 40, -6360, -32767, -32768};
  const std::vector<uint32_t> deltas = {1, 2, 999, 1000, 719999, 0xFFFFFE, 0xFFFFFF};
  std::vector<Args> out;
  for (int i = 0; i < 4000; ++i) {
    Args a;
    a.divisor = (random() % 2 ? divisions[random() % divisions.size()] : static_cast<int32_t>(upto(65535)) - 32768) * 1000;
    a.tempo = random() % 2 ? pick(tempi) : upto(0xFFFFFF);
    a.delta = random() % 2 ? pick(deltas) : upto(0xFFFFFF);
    a.millis = random() % 4 ? static_cast<uint32_t>(random()) : 0xFFFFFFFFu - upto(1000);
    uint32_t divisor = static_cast<uint32_t>(a.divisor);
    switch (random() % 4) {
      case 0: a.rest = 0; break;
      case 1: a.rest = divisor ? divisor - 1 : 0; break;
      case 2: a.rest = divisor ? static_cast<uint32_t>(random()) % divisor : 0; break;
      default: a.rest = static_cast<uint32_t>(random()); break;  // not yet reduced
    }
    out.push_back(a);
  }
  // Short deltas with a reduced rest: where the clock takes its quick path.
  for (int i = 0; i < 2000; ++i) {
    int32_t divisor = divisions[random() % divisions.size()] * 1000;
    uint32_t d = static_cast<uint32_t>(divisor);
    uint32_t tempo = random() % 2 ? pick(tempi) : upto(0xFFFFFF);
    out.push_back({tempo, divisor, upto(999), static_cast<uint32_t>(random()), static_cast<uint32_t>(random()) % d});
  }
  // Any 32-bit member values, with short deltas so that the reference ends.
  for (int i = 0; i < 2000; ++i) {
    out.push_back({static_cast<uint32_t>(random()), static_cast<int32_t>(random()), upto(4096),
                   static_cast<uint32_t>(random()), static_cast<uint32_t>(random())});
  }
  return out;
}

TEST(AdvanceTime, MatchesTheStepwiseClock) {
  int exact = 0, wrapping = 0;
  for (const Args& a : generatedclocks()) {
    bool wrapped;
    Clock reference = stepwise(a, wrapped);
    if (wrapped) {
      // The rest is carried exactly where the stepwise form lost 2^32.
      ++wrapping;
      reference = stepwiseexact(a);
    } else {
      ++exact;
    }
    EXPECT_EQ(advanced(a), reference) << a;
    EXPECT_EQ(advanced(a, true), reference) << a << " (tempo seen before)";
  }
  EXPECT_GT(exact, 4000);
  EXPECT_GT(wrapping, 500);
}

TEST(AdvanceTime, Examples) {
  struct Case {
    Args args;
    Clock clock;
  } cases[] = {
      {{500000, 96000, 96, 0, 0}, {500, 0, false}},                  // a quarter note
      {{500000, 96000, 1, 0, 0}, {5, 20000, false}},                 // 5 ms and 20000/96000
      {{500000, 96000, 0, 7, 9}, {7, 9, false}},                     // no time
      {{500000, 0, 100, 7, 9}, {7, 9, false}},                       // no division
      {{500000, 96000, 720000, 7, 9}, {3600000, 0, true}},           // an hour
      {{500000, 96000, 0x1000000, 7, 9}, {83886080, 0, true}},       // 2^24 ticks
      {{480000, 96000, 10, 0xFFFFFFFE, 0}, {48, 0, false}},          // curmillis_ wraps
      {{0xFFFFFF, 32767000, 0xFFFFFF, 0, 0}, {8590195, 23591225, false}},  // the slowest case step by step
  };
  for (const Case& c : cases) EXPECT_EQ(advanced(c.args), c.clock) << c.args;
}

// Whole ticks between two clock readings, one millisecond per step; `wrapped`
// tells when the unsigned rest passed 2^32 (or started below 0).
uint32_t stepwiseticks(uint32_t curticks, uint32_t curmillis, uint32_t millirest, uint32_t divisor, uint32_t tempo,
                       uint32_t millis, uint32_t rest, bool& wrapped) {
  uint32_t dm, dr;
  int64_t truedr;
  bool forward = millis > curmillis || (millis == curmillis && rest >= millirest);
  if (forward) {
    dm = millis - curmillis;
    dr = rest - millirest;
    truedr = static_cast<int64_t>(rest) - millirest;
    if (rest < millirest) dr += divisor, truedr += divisor, dm -= 1;
  } else {
    dm = curmillis - millis;
    dr = millirest - rest;
    truedr = static_cast<int64_t>(millirest) - rest;
    if (millirest < rest) dr += divisor, truedr += divisor, dm -= 1;
  }
  wrapped = truedr < 0 || truedr > UINT32_MAX;
  uint32_t ticks = 0;
  while (dm > 0 || dr >= tempo) {
    if (dm > 0) {
      dm -= 1;
      if (static_cast<uint64_t>(dr) + divisor > UINT32_MAX) {
        wrapped = true;  // the count is wrong from here on
        return 0;
      }
      dr += divisor;
    }
    if (dr >= tempo) ticks += 1, dr -= tempo;
  }
  return forward ? curticks + ticks : curticks - ticks;
}

struct Reading {
  uint32_t curticks, curmillis, millirest, divisor, tempo, millis, rest;
};
std::ostream& operator<<(std::ostream& os, const Reading& r) {
  return os << "curticks " << r.curticks << " at " << r.curmillis << "+" << r.millirest << " divisor " << r.divisor
            << " tempo " << r.tempo << " to " << r.millis << "+" << r.rest;
}

uint32_t tickat(const Reading& r) {
  ClockReader reader;
  reader.curticks_ = r.curticks;
  reader.curmillis_ = r.curmillis;
  reader.millirest_ = r.millirest;
  reader.millidivisor_ = static_cast<int32_t>(r.divisor);
  reader.tempo_ = r.tempo;
  return reader.tickatmillis(r.millis, r.rest);
}

TEST(TickAtMillis, MatchesTheStepwiseCountWhereItDoesNotWrap) {
  std::mt19937 random(7);
  auto upto = [&](uint32_t n) { return static_cast<uint32_t>(random() % (static_cast<uint64_t>(n) + 1)); };
  int compared = 0;
  for (int i = 0; i < 4000; ++i) {
    Reading r;
    int32_t division = random() % 3 ? static_cast<int32_t>(upto(960)) + 1 : -static_cast<int32_t>(upto(32768));
    r.divisor = static_cast<uint32_t>(division * 1000);
    // Ticks no shorter than a 64th of a millisecond keep the reference short.
    uint32_t lowest = std::max<uint32_t>(1, static_cast<uint32_t>(division > 0 ? r.divisor / 64 : 1000));
    r.tempo = lowest + upto(0xFFFFFF);
    r.curticks = static_cast<uint32_t>(random());
    r.curmillis = static_cast<uint32_t>(random());
    r.millirest = random() % 8 ? upto(r.divisor - 1) : static_cast<uint32_t>(random());
    uint32_t span = upto(2000);
    r.millis = random() % 2 ? r.curmillis + span : r.curmillis - span;
    r.rest = random() % 8 ? upto(r.divisor - 1) : static_cast<uint32_t>(random());
    bool wrapped;
    uint32_t reference = stepwiseticks(r.curticks, r.curmillis, r.millirest, r.divisor, r.tempo, r.millis, r.rest,
                                       wrapped);
    if (wrapped) continue;
    ++compared;
    EXPECT_EQ(tickat(r), reference) << r;
  }
  EXPECT_GT(compared, 1500);
}

TEST(TickAtMillis, Examples) {
  // Division 96, 500000 us: a tick is 500000 units of 1/96000 ms.
  struct Case {
    const char* name;
    Reading reading;
    uint32_t ticks;
  } cases[] = {
      {"forward_one_beat", {96, 500, 0, 96000, 500000, 1000, 0}, 192},
      {"back_to_the_start", {96, 500, 0, 96000, 500000, 0, 0}, 0},
      {"forward_exactly_one_tick", {96, 500, 0, 96000, 500000, 505, 20000}, 97},
      {"forward_just_short_of_a_tick", {96, 500, 0, 96000, 500000, 505, 19999}, 96},
      {"back_exactly_one_tick", {96, 500, 0, 96000, 500000, 494, 76000}, 95},
      {"back_just_short_of_a_tick", {96, 500, 0, 96000, 500000, 494, 76001}, 96},
      {"same_reading", {96, 500, 7, 96000, 500000, 500, 7}, 96},
      // Division 960: a tick is 0.52 ms. 10^7 ms hold 1.92 * 10^7 ticks;
      // counted a millisecond at a time the 32-bit rest would wrap.
      {"ticks_shorter_than_a_millisecond", {0, 0, 0, 960000, 500000, 10000000, 0}, 19200000},
      {"ticks_shorter_than_a_millisecond_back", {19200000, 10000000, 0, 960000, 500000, 0, 0}, 0},
      // (2^32 - 1)^2 + 2^32 - 1 units in 2-unit ticks: 2^63 - 2^31, kept mod 2^32.
      {"largest_distance", {0, 0, 0, 0xFFFFFFFF, 2, 0xFFFFFFFF, 0xFFFFFFFF}, 0x80000000},
      // A tempo of 0 makes zero-length ticks: no whole tick is counted.
      {"tempo_0", {42, 0, 0, 96000, 0, 1000, 0}, 42},
      {"tempo_0_back", {42, 1000, 0, 96000, 0, 0, 0}, 42},
  };
  for (const Case& c : cases) EXPECT_EQ(tickat(c.reading), c.ticks) << c.name;
}

}  // namespace
