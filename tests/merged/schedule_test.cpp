// The merged walk's schedule on its own: over any set of next times it hands
// out the tracks in the order a scan of the arrays finds them (the earliest
// time first, the lowest track among equals), through the ring, the tree
// and the hand-over between the two, and it follows tracks moved on or
// finished behind its back.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "trackschedule.h"

namespace {

using notaflux::detail::TrackSchedule;

// The tracks' next times as the merged reader keeps them, and the scan of
// them that the schedule has to agree with.
struct Tracks {
  std::vector<uint32_t> times;
  std::vector<uint8_t> finished;

  int size() const { return static_cast<int>(times.size()); }
  // the key of the track due next, or none
  uint64_t scan() const {
    uint64_t best = TrackSchedule::none;
    for (int i = 0; i < size(); i++) {
      if (!finished[i] && TrackSchedule::key(times[i], i) < best) best = TrackSchedule::key(times[i], i);
    }
    return best;
  }
};

std::string describe(uint64_t k) {
  if (k == TrackSchedule::none) return "none";
  return "track " + std::to_string(TrackSchedule::trackof(k)) + " at " + std::to_string(TrackSchedule::timeof(k));
}

// The first key, with the places of tracks moved or finished since they
// were put in brought up to date, as the reader does before each step.
uint64_t due(TrackSchedule& s, const Tracks& t, bool& inring) {
  // each track is brought up to date once at most (a schedule that puts a
  // track back where it was found would go round for ever)
  for (int corrected = 0; corrected <= t.size(); corrected++) {
    const uint64_t top = s.first(inring);
    if (top == TrackSchedule::none) return top;
    const int i = TrackSchedule::trackof(top);
    if (!t.finished[i] && t.times[i] == TrackSchedule::timeof(top)) return top;
    s.takeout(top, inring);
    s.readmit(i, t.finished[i], t.times[i], !inring);
  }
  ADD_FAILURE() << "the first place never came up to date";
  return TrackSchedule::none;
}

struct WalkCase {
  const char* name;
  int tracks;
  uint32_t start;     // every track's first time lies in [start, start + spread]
  uint32_t spread;
  uint32_t maxdelta;  // a track moves on by 0 to maxdelta ticks
  int behindback;     // one step in this many moves a waiting track behind the schedule's back (0: none)
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class ScheduleWalk : public ::testing::TestWithParam<WalkCase> {};

// Steps as the reader takes them: the first time due, then every track due
// then in track order, each moved on by a random delta or finished. Every
// track due is handed out, in order, and only those.
TEST_P(ScheduleWalk, HandsOutTracksInTheOrderOfAScan) {
  const WalkCase& c = GetParam();
  std::mt19937 rng(static_cast<unsigned>(c.tracks) * 7919u + c.maxdelta);
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  Tracks t;
  for (int i = 0; i < c.tracks; i++) {
    t.times.push_back(c.start + pick(0, c.spread));
    t.finished.push_back(pick(0, 9) == 0);
  }
  TrackSchedule s;
  ASSERT_TRUE(s.reserve(c.tracks));
  s.build(t.times.data(), t.finished.data(), t.size());

  int steps = 0;
  for (; steps < 20000; steps++) {
    if (c.behindback != 0 && pick(0, c.behindback - 1) == 0) {
      const int i = static_cast<int>(pick(0, c.tracks - 1));
      if (pick(0, 3) == 0) t.finished[i] = 1;
      else t.times[i] += pick(1, 100);
    }
    bool inring;
    const uint64_t top = due(s, t, inring);
    ASSERT_EQ(describe(top), describe(t.scan())) << "at step " << steps;
    if (top == TrackSchedule::none) break;
    const uint32_t when = TrackSchedule::timeof(top);
    std::vector<int> expected, got;
    for (int i = 0; i < t.size(); i++) {
      if (!t.finished[i] && t.times[i] == when) expected.push_back(i);
    }
    s.take(when);
    bool intree;
    for (int i; (i = s.nextat(intree)) >= 0;) {
      // a track moved behind the schedule's back may still be handed out
      // at its old time; the reader delivers nothing of it then
      if (!t.finished[i] && t.times[i] == when) {
        got.push_back(i);
        if (pick(0, 99) < 2) t.finished[i] = 1;
        else t.times[i] = when + pick(1, c.maxdelta);
      }
      s.readmit(i, t.finished[i], t.times[i], intree);
    }
    s.close();
    ASSERT_EQ(got, expected) << "at time " << when;
  }
  EXPECT_LT(steps, 20000) << "the tracks never finished";
}

const WalkCase walkcases[] = {
    {"OneTrack", 1, 0, 0, 3, 0},
    {"DenseInTheRing", 17, 0, 3, 3, 0},
    {"AllRingTracks", 64, 0, 10, 8, 0},
    {"TracksBeyondTheRingGoToTheTree", 100, 0, 10, 4, 0},
    {"FarDeltasGoToTheTree", 12, 0, 1000, 1000, 0},
    {"RingAndTreeMixed", 70, 0, 200, 150, 0},
    {"EveryDeltaAtTheRingsEdge", 20, 0, 63, 64, 0},
    {"TimesThatCrossSlotZeroHigh", 30, 0xFFFF0000u, 100, 70, 0},
    {"MovedBehindItsBack", 40, 0, 50, 20, 3},
    {"MovedBehindItsBackBeyondTheRing", 90, 0, 50, 100, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScheduleWalk, ::testing::ValuesIn(walkcases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// A step cut short (an event failed) leaves the tracks not yet handed out
// where they were: the next step finds them at the same time, in order.
TEST(Schedule, StepCutShortKeepsTheRestOfItsTime) {
  for (const uint32_t when : {5u, 500u}) {  // in the ring, and in the tree
    Tracks t{{when, when, when, when, when}, {0, 0, 0, 0, 0}};
    TrackSchedule s;
    ASSERT_TRUE(s.reserve(t.size()));
    s.build(t.times.data(), t.finished.data(), t.size());
    bool inring;
    s.first(inring);
    s.take(when);
    bool intree;
    ASSERT_EQ(s.nextat(intree), 0);
    s.readmit(0, 0, when, intree);  // the failed event's track stays at its time
    s.close();
    std::vector<int> order;
    for (uint64_t k; (k = s.first(inring)) != TrackSchedule::none;) {
      EXPECT_EQ(TrackSchedule::timeof(k), when);
      order.push_back(TrackSchedule::trackof(k));
      s.take(when);
      for (int i; (i = s.nextat(intree)) >= 0;) s.readmit(i, 1, 0, intree);
      s.close();
      if (order.size() > 5) break;
    }
    EXPECT_EQ(order, std::vector<int>({0})) << "at " << when;
  }
}

// A track left out of a step (its time wrapped around below the step's)
// is in no place until the schedule is built again, and is then first.
TEST(Schedule, TrackLeftOutComesBackWithTheNextBuild) {
  Tracks t{{10, 10, 12}, {0, 0, 0}};
  TrackSchedule s;
  ASSERT_TRUE(s.reserve(t.size()));
  s.build(t.times.data(), t.finished.data(), t.size());
  bool inring, intree;
  s.first(inring);
  s.take(10);
  ASSERT_EQ(s.nextat(intree), 0);
  t.times[0] = 3;  // wrapped around
  s.leaveout(0, intree);
  ASSERT_EQ(s.nextat(intree), 1);
  t.times[1] = 11;
  s.readmit(1, 0, 11, intree);
  EXPECT_EQ(s.nextat(intree), -1);
  s.close();
  EXPECT_EQ(describe(s.first(inring)), "track 1 at 11");
  s.build(t.times.data(), t.finished.data(), t.size());
  EXPECT_EQ(describe(s.first(inring)), "track 0 at 3");
}

}  // namespace
