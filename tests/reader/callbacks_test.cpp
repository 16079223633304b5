// The callback defaults: the shorthands fall back to control(), bendrange
// to its three controller messages, largepause warns, peek reads at the
// read position.
#include <gtest/gtest.h>

#include <notaflux/sysex.h>

#include "readerfixture.h"

namespace {

// Overrides only what it must to be observed.
class ControlOnly : public SmfReader {
public:
  using SmfReader::SmfReader;
  // Holds the callbacks in the order they came. Tests compare the whole list, so a missing, extra
  // or misplaced call shows.
  Log log;
  void control(int16_t c, int16_t controller, int16_t value) override {
    log.push_back("control " + std::to_string(c) + " " + std::to_string(controller) + " " + std::to_string(value));
  }
  // Leaves a line even for an event whose own callback is not overridden here.
  void time(int32_t delta) override { log.push_back("time " + std::to_string(delta)); }
  void warning(const char* text) override { log.push_back(std::string("warning ") + text); }
  void error(const char* text) override { log.push_back(std::string("error ") + text); }
};

class RpnmsbOnly : public SmfReader {
public:
  using SmfReader::SmfReader;
  Log log;
  // control() is not overridden in this class, so controllers that fall back to it leave no line
  // of their own.
  void rpnmsb(int16_t c, int16_t value) override {
    log.push_back("rpnmsb " + std::to_string(c) + " " + std::to_string(value));
  }
  void time(int32_t delta) override { log.push_back("time " + std::to_string(delta)); }
};

class VolumeAndControl : public ControlOnly {
public:
  using ControlOnly::ControlOnly;
  // Takes controller 7 away from the inherited control(), which still logs the others.
  void volume(int16_t c, int16_t value) override {
    log.push_back("volume " + std::to_string(c) + " " + std::to_string(value));
  }
};

// Writes the events to a one-track file, reads it with a Reader and returns a copy of its log,
// since the reader and the folder end with the function.
template <class Reader>
Log readwith(const std::string& events) {
  TempDir dir;
  std::string path = dir.file("cascade.mid", onetrack(events));
  Reader reader(path.c_str());
  EXPECT_EQ(reader.readfile(), 1);
  return reader.log;
}

// Controllers 101, 100 and 6 on channel 0 with values 0, 0 and 12, each after a delta of 0.
const char* const bendrangesequence = "00 B0 65 00 00 B0 64 00 00 B0 06 0C";

TEST(Cascade, ControlOnlySeesTheBendRangeAsThreeControllers) {
  EXPECT_EQ(readwith<ControlOnly>(std::string("00 B0 07 64 ") + bendrangesequence),
            (Log{"time 0", "control 0 7 100", "time 0", "control 0 101 0", "time 0", "control 0 100 0", "time 0",
                 "control 0 6 12"}));
}

TEST(Cascade, RpnmsbOnlyGetsTheBendRangeHead) {
  // Only the first of the three messages has an override to land in. The other two show merely as
  // their delta times.
  EXPECT_EQ(readwith<RpnmsbOnly>(bendrangesequence), (Log{"time 0", "rpnmsb 0 0", "time 0", "time 0"}));
}

TEST(Cascade, AnOverriddenShorthandTakesItsController) {
  // 0x07 is volume, which is overridden. 0x0A is controller 10, pan, which is not, so it arrives
  // at control() with 0x40 = 64.
  EXPECT_EQ(readwith<VolumeAndControl>("00 B3 07 64 00 B3 0A 40"),
            (Log{"time 0", "volume 3 100", "time 0", "control 3 10 64"}));
}

TEST(Cascade, EveryShorthandDefaultCallsControl) {
  using Shorthand = void (SmfReader::*)(int16_t, int16_t);
  struct Case {
    const char* name;
    Shorthand call;
    int controller;
  } cases[] = {
      {"bank", &SmfReader::bank, 0},
      {"modulation", &SmfReader::modulation, 1},
      {"breath", &SmfReader::breath, 2},
      {"foot", &SmfReader::foot, 4},
      {"portamentotime", &SmfReader::portamentotime, 5},
      {"dataentry", &SmfReader::dataentry, 6},
      {"volume", &SmfReader::volume, 7},
      {"pan", &SmfReader::pan, 10},
      {"expression", &SmfReader::expression, 11},
      {"banklsb", &SmfReader::banklsb, 32},
      {"sustain", &SmfReader::sustain, 64},
      {"reverb", &SmfReader::reverb, 91},
      {"chorus", &SmfReader::chorus, 93},
      {"dataincrement", &SmfReader::dataincrement, 96},
      {"datadecrement", &SmfReader::datadecrement, 97},
      {"rpnlsb", &SmfReader::rpnlsb, 100},
      {"rpnmsb", &SmfReader::rpnmsb, 101},
  };
  for (const Case& c : cases) {
    // A new reader for each entry keeps the log to one line. No file is needed, as the method is
    // called directly through its pointer.
    ControlOnly reader;
    (reader.*c.call)(9, 77);
    // Neither 9 nor 77 is a controller number in the table, so arguments passed in the wrong order
    // would show.
    EXPECT_EQ(reader.log, Log{"control 9 " + std::to_string(c.controller) + " 77"}) << c.name;
  }
}

TEST(Cascade, LargePauseWarns) {
  ControlOnly reader;
  reader.largepause(0x1000000);
  EXPECT_EQ(reader.log, Log{"warning Unrealistic large pause found"});
}

// A reader with nothing overridden but the reports reads a file with every
// kind of event and reports nothing.
TEST(Cascade, DefaultsReadQuietly) {
  Log log = readwith<ControlOnly>(
      "00 FF 03 01 41 00 FF 51 03 07 A1 20 00 FF 58 04 04 02 18 08 00 FF 59 02 00 00 00 F0 05 7E 7F 09 01 F7"
      " 00 C0 05 00 90 3C 40 00 A0 3C 10 00 D0 10 00 E0 00 40 00 80 3C 40 00 F8 00 FF 2F 00");
  // The track holds thirteen events, the end of track included, all with delta 0. The log must be
  // one time line for each and nothing else; a warning, an error or a control call would break the
  // comparison.
  for (const std::string& line : log) EXPECT_EQ(line, "time 0");
  EXPECT_EQ(log.size(), 13u);
}

TEST(Peek, ReadsAtTheReadPositionWithoutMovingIt) {
  TempDir dir;
  // The file is 14 + 8 + 4 = 26 bytes long. Position 20 is the lower half of the track length, 00
  // 04, followed by the delta 00. Six bytes from there reach exactly the end, and a seventh does
  // not exist.
  Bytes file = onetrack("00 FF 2F 00");
  std::string path = dir.file("peek.mid", file);
  SmfReader reader(path.c_str());
  reader.seek(20);
  const uint8_t* p = reader.peek(3);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(hex(p, 3), "00 04 00");
  EXPECT_EQ(reader.readpos_, 20);
  EXPECT_NE(reader.peek(6), nullptr);  // up to the last byte
  EXPECT_EQ(reader.peek(7), nullptr);
  reader.seek(1000);
  // Beyond the end even a request for no bytes gives a null pointer.
  EXPECT_EQ(reader.peek(0), nullptr);
}

// Compares the text, not the pointers, so the two may be separate copies.
TEST(ReaderVersion, IsTheLibraryVersion) { EXPECT_STREQ(SmfReader::readerversion(), libversion()); }

TEST(SetTrackChannel, AcceptsMinusOneToFifteen) {
  SmfReader reader;
  for (int16_t channel : {-1, 0, 15}) {
    reader.settrackchannel(channel);
    EXPECT_EQ(reader.trackchannel_, channel);
  }
  // The call runs in a child process, so the failed assertion does not end this one. The pattern
  // leaves the line number open, and the test needs a library built with its assertions on.
  EXPECT_DEATH(reader.settrackchannel(16), "Assertion failed: channel >= -1 && channel <= 15, file NOTAFLUX, line [0-9]+");
  EXPECT_DEATH(reader.settrackchannel(-2), "Assertion failed: channel >= -1 && channel <= 15, file NOTAFLUX, line [0-9]+");
}

}  // namespace
