// Generated multi-track files: the merged walk delivers exactly the events
// that the plain reader finds track by track, ordered by absolute time, then
// track number, then position in the track, with one time call per time.
#include <gtest/gtest.h>

#include <notaflux/smfmergedreader.h>
#include <notaflux/smfreader.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "recording.h"
#include "tempfile.h"
#include "writercapture.h"

namespace {

using Log = std::vector<std::string>;

struct Event {
  int16_t track;
  uint32_t ticks;
  Log lines;  // what the event's callbacks logged
  bool operator==(const Event& o) const { return track == o.track && ticks == o.ticks && lines == o.lines; }
};

void PrintTo(const Event& e, std::ostream* os) {
  *os << "track " << e.track << " at " << e.ticks << ":";
  for (const std::string& line : e.lines) *os << " [" << line << "]";
}

// Tags every parsed event with the track and the absolute time that the
// reader holds while delivering it.
template <class Base>
class Tagged : public Recording<Base> {
public:
  using Recording<Base>::Recording;
  std::vector<Event> events;
  int32_t readevent(int32_t end) override {
    size_t before = this->log.size();
    int32_t taken = Base::readevent(end);
    events.push_back({this->curtrack_, this->curticks_, Log(this->log.begin() + before, this->log.end())});
    return taken;
  }
};

// Random tracks: deltas often 0, notes on a few channels each (so running
// status applies and changes), controllers, programs, bends and metas. A
// tenth of the deltas are far ones, of up to farthest ticks.
Bytes randomfile(unsigned seed, int ntracks, int farthest = 3000) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  return written([&](CapturingWriter& w) {
    w.header(1, static_cast<int16_t>(ntracks), 96);
    for (int t = 0; t < ntracks; t++) {
      w.track();
      int channels[3] = {pick(0, 15), pick(0, 15), pick(0, 15)};
      int events = pick(0, 4) == 0 ? 0 : pick(1, 300);
      for (int e = 0; e < events; e++) {
        int d = pick(0, 9);
        w.time(static_cast<uint32_t>(d < 4 ? 0 : d < 8 ? pick(1, 40) : pick(41, farthest)));
        int16_t c = static_cast<int16_t>(channels[pick(0, 2)]);
        switch (pick(0, 11)) {
          case 0: w.control(c, static_cast<int16_t>(pick(0, 119)), static_cast<int16_t>(pick(0, 127))); break;
          case 1: w.program(c, static_cast<int16_t>(pick(0, 127))); break;
          case 2: w.pitchbend(c, static_cast<int16_t>(pick(0, 16383))); break;
          case 3: w.text(static_cast<int16_t>(pick(1, 7)), 5, "hello"); break;
          case 4: w.tempo(static_cast<uint32_t>(pick(200000, 900000))); break;
          case 5: w.aftertouch(c, static_cast<int16_t>(pick(0, 127))); break;
          case 6:
          case 7: w.noteoff(c, static_cast<int16_t>(pick(0, 127)), static_cast<int16_t>(pick(0, 127))); break;
          default: w.noteon(c, static_cast<int16_t>(pick(0, 127)), static_cast<int16_t>(pick(1, 127))); break;
        }
      }
      w.endtrack();
    }
  });
}

struct OrderCase {
  unsigned seed;
  int ntracks;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << "seed " << c.seed << ", " << c.ntracks << " tracks"; }

class MergedOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(MergedOrder, SameEventsInTimeThenTrackOrder) {
  TempDir dir;
  std::string path = dir.file("in.mid", randomfile(GetParam().seed, GetParam().ntracks));
  for (int16_t mode : {SmfStream::readwindow, SmfStream::readwhole}) {
    SCOPED_TRACE(mode);
    Tagged<SmfReader> plain(path.c_str(), nullptr, mode);
    plain.logtime = plain.logprogress = false;
    ASSERT_EQ(plain.readfile(), 1);
    Tagged<SmfMergedReader> merged;
    merged.logprogress = false;
    merged.open(path.c_str(), nullptr, mode);
    ASSERT_EQ(merged.readfile(), 1);

    std::vector<Event> expected = plain.events;
    std::stable_sort(expected.begin(), expected.end(), [](const Event& a, const Event& b) {
      return a.ticks != b.ticks ? a.ticks < b.ticks : a.track < b.track;
    });
    ASSERT_EQ(merged.events, expected);

    // The whole log: header twice, each track framed, then every time
    // step as one time call followed by its events, and endfile.
    Log log{plain.log.front(), plain.log.front()};
    for (const std::string& line : plain.log) {
      if (line.rfind("track ", 0) == 0) {
        log.push_back(line.substr(0, line.rfind(' ')) + " -1");  // no channel scan while framing
        log.push_back("endtrack " + line.substr(6, line.find(' ', 6) - 6));
      }
    }
    uint32_t now = 0;
    for (size_t i = 0; i < expected.size(); i++) {
      if (i == 0 || expected[i].ticks != now) {
        log.push_back("time " + std::to_string(expected[i].ticks - now));
        now = expected[i].ticks;
      }
      log.insert(log.end(), expected[i].lines.begin(), expected[i].lines.end());
    }
    log.push_back("endfile");
    EXPECT_EQ(merged.log, log);
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, MergedOrder,
                         ::testing::Values(OrderCase{1, 2}, OrderCase{2, 5}, OrderCase{3, 9},
                                           OrderCase{4, 17}, OrderCase{5, 40}, OrderCase{6, 100}),
                         [](const auto& info) {
                           return "Seed" + std::to_string(info.param.seed) + "Tracks" +
                                  std::to_string(info.param.ntracks);
                         });

// The order as a scan of the tracks finds it, step by step: the earliest
// next time of all (as a 32-bit number), then each track in turn with its
// events at that time.
std::vector<Event> scanorder(const std::vector<Event>& events, int ntracks) {
  std::vector<std::vector<Event>> tracks(static_cast<size_t>(ntracks));
  for (const Event& e : events) tracks[static_cast<size_t>(e.track - 1)].push_back(e);
  std::vector<size_t> next(tracks.size(), 0);
  std::vector<Event> order;
  for (;;) {
    bool any = false;
    uint32_t when = 0;
    for (size_t t = 0; t < tracks.size(); t++) {
      if (next[t] == tracks[t].size()) continue;
      if (!any || tracks[t][next[t]].ticks < when) when = tracks[t][next[t]].ticks;
      any = true;
    }
    if (!any) return order;
    for (size_t t = 0; t < tracks.size(); t++) {
      while (next[t] < tracks[t].size() && tracks[t][next[t]].ticks == when) order.push_back(tracks[t][next[t]++]);
    }
  }
}

// Track 1 and the last of 66 tracks meet at 16 × 0x0FFFFFFF ticks, just
// below 2^32, where track 1's next event wraps around: the last track's
// events at that time still come before it.
Bytes wrappingfile() {
  return written([](CapturingWriter& w) {
    w.header(1, 66, 96);
    for (int t = 0; t < 66; t++) {
      w.track();
      if (t == 0 || t == 65) {
        for (int i = 0; i < 16; i++) {
          w.time(0x0FFFFFFF);
          w.noteon(0, static_cast<int16_t>(40 + i), 100);
        }
        w.time(t == 0 ? 0x100 : 0);
        w.noteoff(0, 40, 0);
      }
      w.endtrack();
    }
  });
}

// With pauses kept and deltas of up to 0x0FFFFFFF ticks, the tracks' times
// pass 2^32 and wrap around: a track whose next time falls below the time
// being delivered comes first once that time is over.
TEST(MergedOrderWrapping, TracksWhoseTimesWrapAroundComeAsAScanFindsThem) {
  const struct {
    Bytes content;
    int ntracks;
  } cases[] = {{randomfile(7, 3, 0x0FFFFFFF), 3},
               {randomfile(8, 17, 0x0FFFFFFF), 17},
               {randomfile(9, 70, 0x0FFFFFFF), 70},
               {wrappingfile(), 66}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ntracks);
    TempDir dir;
    std::string path = dir.file("in.mid", c.content);
    Tagged<SmfReader> plain(path.c_str());
    plain.options_ |= SmfReader::keeppauses;
    ASSERT_EQ(plain.readfile(), 1);
    // the case is one only where a track's time goes back
    bool wraps = false;
    for (size_t i = 1; i < plain.events.size(); i++)
      wraps = wraps || (plain.events[i].track == plain.events[i - 1].track &&
                        plain.events[i].ticks < plain.events[i - 1].ticks);
    ASSERT_TRUE(wraps);
    Tagged<SmfMergedReader> merged;
    merged.open(path.c_str(), nullptr, 0);
    merged.options_ |= SmfReader::keeppauses;
    ASSERT_EQ(merged.readfile(), 1);
    EXPECT_EQ(merged.events, scanorder(plain.events, c.ntracks));
  }
}

}  // namespace
