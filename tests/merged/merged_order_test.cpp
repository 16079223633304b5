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
// status applies and changes), controllers, programs, bends and metas.
Bytes randomfile(unsigned seed, int ntracks) {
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
        w.time(d < 4 ? 0 : d < 8 ? pick(1, 40) : pick(41, 3000));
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
                                           OrderCase{4, 17}, OrderCase{5, 40}),
                         [](const auto& info) {
                           return "Seed" + std::to_string(info.param.seed) + "Tracks" +
                                  std::to_string(info.param.ntracks);
                         });

}  // namespace
