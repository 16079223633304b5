// The typed event adaptor: each event with its kind, place, values and
// time from a tempo map; kinds left out fall back to the reader's own
// callbacks, so that every controller can come as a control event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <notaflux/smfevent.h>

#include "smfbytes.h"
#include "tempfile.h"

namespace {

class Lines : public SmfEventAdaptor<SmfReader> {
public:
  std::vector<std::string> lines;
  void onevent(const SmfEvent& e) override {
    std::string line = std::to_string(e.track) + ":" + std::to_string(e.tick) + ":" + std::to_string(e.micros) + " " +
                       SmfEvent::name(e.kind);
    if (SmfEvent::haschannel(e.kind)) line += " ch" + std::to_string(e.channel);
    for (int i = 0; i < SmfEvent::valuecount(e.kind); ++i)
      line += std::string(" ") + SmfEvent::valuename(e.kind, i) + "=" + std::to_string(e.values[i]);
    if (e.kind == SmfEvent::Kind::text) line += " " + std::string(e.textname) + " " + std::to_string(e.length);
    lines.push_back(line);
  }
};

// 250000 µs a quarter from tick 0, 96 ticks a quarter: a tick is 2604 µs.
const Bytes song = smffile(0, 96, {"00 FF 51 03 03 D0 90 00 FF 03 02 41 42"
                                   "60 B0 07 64"                          // volume 100 at tick 96
                                   "00 B0 65 00 00 B0 64 00 00 B0 06 0C"  // pitch-bend range 12
                                   "60 90 3C 40"});                       // note on at 192

TEST(TypedEvent, KindsPlacesValuesAndTimes) {
  TempDir dir;
  std::string path = dir.file("t.mid", song);
  SmfTempoMap map;
  ASSERT_EQ(map.read(path.c_str()), 1);
  Lines reader;
  reader.settempomap(&map);
  reader.ignore(SmfEvent::Kind::progress);
  ASSERT_EQ(reader.openpath(path.c_str()), 1);
  ASSERT_EQ(reader.readfile(), 1);
  std::vector<std::string> expected = {
      "0:0:0 header format=0 ntracks=1 division=96",
      "1:0:0 track track=1 length=37 channel=0",
      "1:0:0 tempo tempo=250000",
      "1:0:0 text type=3 trackname 2",
      "1:96:250000 volume ch0 value=100",
      "1:96:250000 bendrange ch0 range=12",
      "1:192:500000 noteon ch0 note=60 velocity=64",
      "1:192:500000 endoftrack",
      "1:192:500000 endtrack track=1",
      "2:192:500000 endfile",  // after the last track, curtrack_ is one past it
  };
  EXPECT_EQ(reader.lines, expected);
}

// Left out, the shorthands and the range come through the reader's
// defaults, as control events; deltas come when asked for.
TEST(TypedEvent, KindsLeftOutFallBackToTheReader) {
  TempDir dir;
  std::string path = dir.file("t.mid", song);
  Lines reader;
  reader.plaincontrols();
  reader.want(SmfEvent::Kind::time);
  reader.ignore(SmfEvent::Kind::progress);
  ASSERT_EQ(reader.openpath(path.c_str()), 1);
  ASSERT_EQ(reader.readfile(), 1);
  std::vector<std::string> controls, times;
  for (const std::string& line : reader.lines) {
    if (line.find(" control ") != std::string::npos) controls.push_back(line.substr(line.find(' ') + 1));
    if (line.find(" time ") != std::string::npos) times.push_back(line.substr(line.find(' ') + 1));
  }
  EXPECT_EQ(controls, (std::vector<std::string>{"control ch0 controller=7 value=100",
                                                "control ch0 controller=101 value=0",
                                                "control ch0 controller=100 value=0",
                                                "control ch0 controller=6 value=12"}));
  // a delta before each of the six events the reader delivers (the range
  // is one), and the two that its restatement adds
  EXPECT_EQ(times.size(), 8u);
}

// One name and a list of value names for every kind, in callback order.
TEST(TypedEvent, EveryKindIsNamed) {
  for (int k = 0; k < static_cast<int>(SmfEvent::Kind::count); ++k) {
    SmfEvent::Kind kind = static_cast<SmfEvent::Kind>(k);
    ASSERT_NE(SmfEvent::name(kind), nullptr) << k;
    for (int i = 0; i < SmfEvent::valuecount(kind); ++i) EXPECT_NE(SmfEvent::valuename(kind, i), nullptr) << k;
  }
  EXPECT_STREQ(SmfEvent::name(SmfEvent::Kind::noteon), "noteon");
  EXPECT_STREQ(SmfEvent::name(SmfEvent::Kind::progress), "progress");
  EXPECT_STREQ(SmfEvent::valuename(SmfEvent::Kind::control, 1), "value");
}

}  // namespace
