// smfdump on the files where a plain reader's clock and framing mislead:
// every mode times every event by the file's tempo map and lists every
// event, whatever track holds the tempo, whatever the division, after any
// pause; texts and warnings come out as a user reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures.h"
#include "hex.h"
#include "smfbytes.h"

namespace {

const std::string tempo250k = "FF 51 03 03 D0 90 ";
const std::string tempo1m = "FF 51 03 0F 42 40 ";
// notes on channel 1: at tick 0 and 192, each 96 long
const std::string notes = "00 90 3C 64 60 80 3C 00 60 90 3E 64 60 80 3E 00 ";

// (track, tick, ms) of every note on, as one mode lists them.
using Time = std::tuple<long, long, std::string>;
std::vector<Time> noteons(const Outcome& run) {
  std::vector<Time> times;
  for (const JsonObject& o : jsonlines(run))
    if (jtext(o, "event") == "noteon") times.emplace_back(jnum(o, "track"), jnum(o, "tick"), jtext(o, "ms"));
  return times;
}

struct TruthCase {
  const char* name;
  Bytes file;
  std::vector<Time> noteons;  // in plain order, track by track
  std::string duration;       // --info
};

// A case shows as its name, so that test names stay the same from build
// to build.
void PrintTo(const TruthCase& c, std::ostream* os) { *os << c.name; }

std::vector<TruthCase> cases() {
  return {
      // 96 ticks a quarter: 500 ms to tick 96, then 250000 µs a quarter
      {"MapInTrack1", smffile(1, 96, {"60 " + tempo250k, notes}), {{2, 0, "0.000"}, {2, 192, "750.000"}},
       "1.000 s"},
      {"MapInTrack2", smffile(1, 96, {notes, "60 " + tempo250k}), {{1, 0, "0.000"}, {1, 192, "750.000"}},
       "1.000 s"},
      // format 2: each sequence on its own clock from its own start
      {"Format2", smffile(2, 96, {"00 " + tempo1m + notes, "00 " + tempo250k + notes}),
       {{1, 0, "0.000"}, {1, 192, "2000.000"}, {2, 0, "0.000"}, {2, 192, "500.000"}}, "3.000 s"},
      // SMPTE 25 frames × 40 ticks: a millisecond a tick, tempo ignored
      {"Smpte25x40", smffile(1, 0xE728, {"00 " + tempo1m + notes}), {{1, 0, "0.000"}, {1, 192, "192.000"}}, "0.288 s"},
      // SMPTE 30 × 80: 2400 ticks a second
      {"Smpte30x80", smffile(1, 0xE250, {notes}), {{1, 0, "0.000"}, {1, 192, "80.000"}}, "0.120 s"},
      // a 65-minute rest before the last note (750000 ticks at 96 a quarter)
      {"HourRest", smffile(1, 96, {"", "00 90 3C 64 60 80 3C 00 AD E3 30 90 3E 64 60 80 3E 00"}),
       {{2, 0, "0.000"}, {2, 750096, "3906750.000"}}, "3907.250 s"},
  };
}

class SmfdumpTruth : public ::testing::TestWithParam<TruthCase> {};

TEST_P(SmfdumpTruth, EveryModeTimesEveryEventByTheTempoMap) {
  const TruthCase& c = GetParam();
  TempDir dir;
  std::string file = dir.file("t.mid", c.file);
  Outcome plain = dump(dir, {"--json", file});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(noteons(plain), c.noteons);
  // The merged walk, and raw delivery (which leaves tempo events undecoded),
  // give every event the same time.
  for (std::vector<std::string> mode : {std::vector<std::string>{"--merged"}, {"--raw", "all"}}) {
    mode.insert(mode.begin(), "--json");
    mode.push_back(file);
    Outcome run = dump(dir, mode);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Time> times;
    for (const JsonObject& o : jsonlines(run)) {
      bool raw = jtext(o, "event") == "event" && jtext(o, "data").rfind("3", 0) == 0 && jnum(o, "status") == 0x90;
      if (jtext(o, "event") == "noteon" || raw) times.emplace_back(jnum(o, "track"), jnum(o, "tick"), jtext(o, "ms"));
    }
    std::sort(times.begin(), times.end());
    std::vector<Time> expected = c.noteons;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(times, expected) << mode[1];
  }
  Outcome info = dump(dir, {"--info", file});
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("duration: " + c.duration), std::string::npos) << info.out;
}

INSTANTIATE_TEST_SUITE_P(Files, SmfdumpTruth, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<TruthCase>& i) { return std::string(i.param.name); });

// The summary times what it lists once the whole file is read: track 1's
// time signature (tick 192) and its last note (to tick 384) fall after
// track 2's tempo change at tick 96, so 750 ms and 1.250 s. The tempo map
// is the walk's, or is read from the file where the walk may not have met
// every tempo event that the other modes time by: tempo events left
// undecoded, or a warning (here of track 2's tempo change standing after
// its end of track).
TEST(SmfdumpTruthEdges, InfoTimesByTheTempoEventsOfLaterTracks) {
  TempDir dir;
  const std::string first = "81 40 FF 58 04 04 02 18 08 00 90 3C 64 81 40 80 3C 00";
  std::string one = dir.file("one.mid", smffile(1, 96, {first, "60 " + tempo250k}));
  std::string late = dir.file("late.mid", smffile(1, 96, {first + "00 FF 2F 00", "00 FF 2F 00 60 " + tempo250k}, false));
  struct Case {
    std::vector<std::string> args;
    std::string timesig;  // the line, or "" where the option leaves it undecoded
    bool warned;
  };
  const Case cases[] = {
      {{"--info", one}, "time signature: 4/4 at tick 192 (0.750 s), track 1", false},
      {{"--info", "--plain", "meta", one}, "", false},
      {{"--info", "--raw", "system", one}, "", false},
      {{"--info", "--plain", "control", one}, "time signature: 4/4 at tick 192 (0.750 s), track 1", false},
      {{"--info", late}, "time signature: 4/4 at tick 192 (0.750 s), track 1", true},
  };
  for (const Case& c : cases) {
    Outcome run = dump(dir, c.args);
    std::string label = c.args[c.args.size() - 2];
    EXPECT_EQ(run.status, 0) << label;
    EXPECT_EQ(run.err.find("warning") != std::string::npos, c.warned) << label << run.err;
    EXPECT_NE(run.out.find("\nduration: 1.250 s\n"), std::string::npos) << label << run.out;
    if (!c.timesig.empty()) {
      EXPECT_NE(run.out.find("\n" + c.timesig + "\n"), std::string::npos) << label << run.out;
    }
  }
}

// A header without tracks is listed, with status 0, in every mode: the
// header and nothing else.
TEST(SmfdumpTruthEdges, NoTracksIsAnEmptyFile) {
  TempDir dir;
  std::string file = dir.file("none.mid", smffile(1, 96, {}));
  for (std::vector<std::string> mode : {std::vector<std::string>{}, {"--merged"}}) {
    mode.push_back(file);
    Outcome run = dump(dir, mode);
    EXPECT_EQ(run.status, 0) << mode[0];
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.lines(), std::vector<std::string>{file + ": format 1, 0 tracks, division 96"}) << mode[0];
  }
  for (std::vector<std::string> mode : {std::vector<std::string>{"--json"}, {"--json", "--merged"}}) {
    mode.push_back(file);
    Outcome run = dump(dir, mode);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<JsonObject> objects = jsonlines(run);
    ASSERT_EQ(objects.size(), 1u) << mode[1];
    EXPECT_EQ(jtext(objects[0], "event"), "header");
    EXPECT_EQ(jnum(objects[0], "ntracks"), 0);
  }
  Outcome info = dump(dir, {"--info", file});
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.err, "");
  EXPECT_NE(info.out.find("\ntracks: 0\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\nevents: 0\n"), std::string::npos) << info.out;
}

// UTF-8 passes as UTF-8; other bytes keep the byte-per-character form and
// the line says which; a text too long for the reader's window is a text.
TEST(SmfdumpTruthEdges, TextsAsUsersWroteThem) {
  TempDir dir;
  std::string longtext(3000, 'x');
  Bytes longmeta = unhex("00 FF 01 97 38") + Bytes(longtext.begin(), longtext.end());  // length 3000
  std::string file =
      dir.file("texts.mid", smffile(0, 96, {"00 FF 03 09 43 61 66 C3 A9 20 E2 99 AA"  // "Café ♪"
                                        "00 FF 01 04 43 61 66 E9" + hex(longmeta)}));  // Latin-1 "Café"
  Outcome run = dump(dir, {"--json", file});
  EXPECT_EQ(run.status, 0);
  std::vector<JsonObject> o = jsonlines(run);
  ASSERT_EQ(o.size(), 7u);
  EXPECT_EQ(jtext(o[2], "text"), "Caf\xC3\xA9 \xE2\x99\xAA");
  EXPECT_EQ(jtext(o[2], "encoding"), "utf-8");
  EXPECT_EQ(jtext(o[3], "text"), "Caf\xE9");  // \u00E9, which the test parser gives as the byte
  EXPECT_EQ(jtext(o[3], "encoding"), "latin-1");
  EXPECT_EQ(jtext(o[4], "event"), "text");
  EXPECT_EQ(jtext(o[4], "text"), longtext);
  EXPECT_EQ(jnum(o[4], "length"), 3000);
}

// A warning names its track and tick and is told once a track, with the
// count of its repeats at the track's end.
TEST(SmfdumpTruthEdges, WarningsWithTheirPlaceOnceATrack) {
  TempDir dir;
  std::string file = dir.file("w.mid", smffile(1, 96, {"00 90 3C 64 10 90 BC 64 10 90 BC 64 10 90 BC 64", "20 90 BC 64"}));
  Outcome run = dump(dir, {file});
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> expected = {
      file + ": track 1, tick 16: warning: invalid note value used",
      file + ": track 1: warning: invalid note value used (2 more times)",
      file + ": track 2, tick 32: warning: invalid note value used",
  };
  EXPECT_EQ(run.errlines(), expected);
}

}  // namespace

namespace {

// A chunk length is an unsigned 32-bit field, shown as one.
TEST(SmfdumpTruthEdges, TrackLengthsAreUnsigned) {
  TempDir dir;
  std::string file = dir.file("big.mid", unhex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60"
                                               "4D 54 72 6B C0 00 00 00 00 FF 2F 00"));
  EXPECT_EQ(dump(dir, {file}).lines().at(1), "track 1: length 3221225472, no channel");
  EXPECT_EQ(jnum(jsonlines(dump(dir, {"--json", file})).at(1), "length"), 3221225472L);
}

}  // namespace
