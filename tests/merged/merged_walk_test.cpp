// The merged walk as event logs: framing, time order across tracks, running
// status per track, progress, large pauses, stops and failures.
#include <gtest/gtest.h>

#include <notaflux/smfmergedreader.h>

#include <string>
#include <vector>

#include "hex.h"
#include "recording.h"
#include "tempfile.h"

namespace {

using Log = std::vector<std::string>;

// A recording merged reader that can set the stop or track-done flag from
// the callback of one chosen note-on.
class MergedLog : public Recording<SmfMergedReader> {
public:
  std::string stopat;
  std::string doneat;
  void noteon(int16_t c, int16_t note, int16_t velocity) override {
    Recording<SmfMergedReader>::noteon(c, note, velocity);
    if (log.back() == stopat) stopped_ = 1;
    if (log.back() == doneat) trackdone_ = 1;
  }
};

Bytes be(uint32_t value, int n) {
  Bytes out;
  for (int i = n - 1; i >= 0; i--) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

// A file of division 96 with one MTrk chunk per body; ntracks < 0 states
// the number of bodies in the header.
Bytes smf(int16_t format, const std::vector<std::string>& bodies, int ntracks = -1) {
  Bytes out = unhex("4D 54 68 64 00 00 00 06") + be(static_cast<uint16_t>(format), 2) +
              be(static_cast<uint16_t>(ntracks < 0 ? bodies.size() : ntracks), 2) + be(96, 2);
  for (const std::string& body : bodies) {
    Bytes data = unhex(body);
    out = out + unhex("4D 54 72 6B") + be(static_cast<uint32_t>(data.size()), 4) + data;
  }
  return out;
}

// The log of open and beginmerge when every track frames: header twice,
// then track and endtrack for each track.
Log framing(int16_t format, const std::vector<std::string>& bodies, int ntracks) {
  if (ntracks < 0) ntracks = static_cast<int>(bodies.size());
  std::string header = "header " + std::to_string(format) + " " + std::to_string(ntracks) + " 96";
  Log log{header, header};
  for (size_t i = 0; i < bodies.size(); i++) {
    std::string n = std::to_string(i + 1);
    log.push_back("track " + n + " " + std::to_string(unhex(bodies[i]).size()) + " -1");
    log.push_back("endtrack " + n);
  }
  return log;
}

struct WalkCase {
  const char* name;
  std::vector<std::string> bodies;  // track chunk data, annotated hex
  Log log;                          // after the framing, or the whole log when !framed
  int result = 1;                   // of readfile
  bool progress = false;            // log progress lines
  bool framed = true;
  int16_t format = 1;
  int ntracks = -1;
  std::string stopat = "";
  std::string doneat = "";
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

const WalkCase walkcases[] = {
    {"TempoTrackThenNoteTrack",
     {"00 FF 51 03 07 A1 20 | 00 FF 2F 00",
      "00 C0 05 | 00 90 3C 64 | 60 80 3C 40 | 00 FF 2F 00"},
     // the longest track is the second (15 bytes); each percentage is
     // its data passed before an event: 1, 4, 8 and 12 of 15 bytes
     {"time 0", "tempo 500000", "endoftrack", "progress 6", "program 0 5", "progress 26",
      "noteon 0 60 100", "time 96", "progress 53", "noteoff 0 60 64", "progress 80", "endoftrack",
      "progress 100", "endfile"},
     1, true},
    {"SameTickLowerTrackFirstEachWithItsRunningStatus",
     {"00 90 3C 64 | 05 3E 64 | 05 3C 00 | 00 FF 2F 00",  // 3E 64 and 3C 00 under 90
      "00 91 40 50 | 05 42 50 | 00 FF 2F 00"},            // 42 50 under 91
     {"time 0", "noteon 0 60 100", "noteon 1 64 80", "time 5", "noteon 0 62 100", "noteon 1 66 80",
      "endoftrack", "time 5", "noteoff 0 60 0", "endoftrack", "endfile"}},
    {"LaterTrackEarlierEventComesFirst",
     {"20 90 3C 64 | 00 FF 2F 00", "10 91 3C 64 | 00 FF 2F 00"},
     {"time 16", "noteon 1 60 100", "endoftrack", "time 16", "noteon 0 60 100", "endoftrack",
      "endfile"}},
    {"EmptyTrackIsNeverTheLongest",
     {"", "00 90 3C 64 | 00 FF 2F 00"},
     {"time 0", "progress 12", "noteon 0 60 100", "progress 62", "endoftrack", "progress 100",
      "endfile"},
     1, true},
    {"AllTracksEmptyOnlyTheFinalProgress",
     {"", ""},
     {"progress 100", "endfile"},
     1, true},
    {"EqualLengthsTheLowerTrackIsTheBase",
     {"00 90 3C 64 | 00 FF 2F 00", "00 91 3C 64 | 00 FF 2F 00"},
     {"time 0", "progress 12", "noteon 0 60 100", "progress 62", "endoftrack", "noteon 1 60 100",
      "endoftrack", "progress 100", "endfile"},
     1, true},
    {"LargeDeltaInsideATrackStaysPending",
     {"00 90 3C 64 | 88 80 80 00 80 3C 00 | 00 FF 2F 00",  // 0x1000000 ticks to the note-off
      "00 91 3C 64 | 10 81 3C 00 | 00 FF 2F 00"},
     // read at once; the second track goes on; reaching that time is a
     // pause of hours: each track due then gives one event, and the walk ends
     {"time 0", "noteon 0 60 100", "largepause 16777216", "warning Unrealistic large pause found",
      "noteon 1 60 100", "time 16", "noteoff 1 60 0", "endoftrack", "time 16777200",
      "largepause 16777200", "warning Unrealistic large pause found", "noteoff 0 60 0", "endfile"}},
    {"LargeFirstDeltaEndsOnlyItsTrack",
     {"88 80 80 00 90 3C 64 | 00 FF 2F 00", "00 91 3C 64 | 00 FF 2F 00"},
     {"header 1 2 96", "header 1 2 96", "track 1 11 -1", "endtrack 1", "largepause 16777216",
      "warning Unrealistic large pause found", "track 2 8 -1", "endtrack 2", "time 0",
      "noteon 1 60 100", "endoftrack", "endfile"},
     1, false, false},
    {"LargeFirstDeltaInTheLastTrack",
     {"00 90 3C 64 | 00 FF 2F 00", "88 80 80 00 91 3C 64 | 00 FF 2F 00"},
     {"header 1 2 96", "header 1 2 96", "track 1 8 -1", "endtrack 1", "track 2 11 -1", "endtrack 2",
      "largepause 16777216", "warning Unrealistic large pause found", "time 0", "noteon 0 60 100",
      "endoftrack", "endfile"},
     1, false, false},
    {"HeaderAnnouncesMoreTracksThanHeld",
     {"00 90 3C 64 | 00 FF 2F 00", "00 91 3C 64 | 00 FF 2F 00"},
     {"error unexpected end of file", "error missing midi track MTrk"},
     0, false, true, 1, 3},
    {"HeaderAnnouncesFewerTracksThanHeld",
     {"00 90 3C 64 | 00 FF 2F 00", "00 91 3C 64 | 00 FF 2F 00"},
     {"header 1 1 96", "header 1 1 96", "track 1 8 -1", "endtrack 1", "time 0", "noteon 0 60 100", "endoftrack",
      "warning 16 bytes after the stated tracks", "endfile"},
     1, false, false, 1, 1},
    {"StopWithinAStep",
     {"00 90 3C 64 | 00 90 3E 64 | 00 FF 2F 00", "00 91 3C 64 | 00 FF 2F 00"},
     {"time 0", "noteon 0 60 100"},
     0, false, true, 1, -1, "noteon 0 60 100"},
    {"StopAtTheEndOfAStep",
     {"00 90 3C 64 | 10 FF 2F 00", "00 91 3C 64 | 10 FF 2F 00"},
     {"time 0", "noteon 0 60 100", "noteon 1 60 100"},
     0, false, true, 1, -1, "noteon 1 60 100"},
    {"TrackDoneEndsTheWalkAfterOneEventOfEachLaterTrack",
     {"00 90 3C 64 | 00 90 3E 64 | 10 FF 2F 00",  // delivered whole at tick 0
      "00 91 3C 64 | 00 91 3E 64 | 00 FF 2F 00",  // its first note-on raises the flag
      "00 92 3C 64 | 00 92 3E 64 | 00 FF 2F 00",  // gives its first event only
      "10 93 3C 64 | 00 FF 2F 00"},               // later: never reached
     {"time 0", "noteon 0 60 100", "noteon 0 62 100", "noteon 1 60 100", "noteon 2 60 100",
      "endfile"},
     1, false, true, 1, -1, "", "noteon 1 60 100"},
    {"FileEndsInsideADelta",
     {"00 90 3C 64 | 81"},  // the delta's second byte is missing
     {"time 0", "noteon 0 60 100", "error unexpected end of file", "error unexpected end of file"},
     0},
    {"FailedEventEndsWithoutEndfile",
     {"00 90 3C 64 | 00 FF 2F 00", "00 3C 40 | 00 FF 2F 00"},  // data byte, no running status
     {"time 0", "noteon 0 60 100", "endoftrack", "error illegal midi command 3C"},
     0},
};

class MergedWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(MergedWalk, Log) {
  const WalkCase& c = GetParam();
  TempDir dir;
  std::string path = dir.file("in.mid", smf(c.format, c.bodies, c.ntracks));
  for (int16_t mode : {SmfStream::readwindow, SmfStream::readwhole}) {
    SCOPED_TRACE(mode);
    MergedLog r;
    r.logprogress = c.progress;
    r.stopat = c.stopat;
    r.doneat = c.doneat;
    r.open(path.c_str(), nullptr, mode);
    int result = r.readfile();
    Log expected = c.framed ? framing(c.format, c.bodies, c.ntracks) : Log{};
    expected.insert(expected.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(r.log, expected);
    EXPECT_EQ(result, c.result);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MergedWalk, ::testing::ValuesIn(walkcases),
                         [](const auto& info) { return std::string(info.param.name); });

// Progress rises by whole percents only: a 992-byte text, then events two
// or three bytes apart in a 1010-byte track.
TEST(MergedProgress, OnlyRisingPercentagesAreReported) {
  std::string text;
  for (int i = 0; i < 992; i++) text += "41 ";
  std::vector<std::string> bodies{"00 FF 01 87 60 " + text +  // percentage 0 at byte 1
                                  "00 C0 01 | 00 02 | 00 03 | 00 04 | 00 FF 2F 00"};
  TempDir dir;
  std::string path = dir.file("in.mid", smf(0, bodies));
  MergedLog r;
  r.logtime = false;
  r.open(path.c_str(), nullptr, 0);
  ASSERT_EQ(r.readfile(), 1);
  Log progress;
  for (const std::string& line : r.log)
    if (line.rfind("progress", 0) == 0) progress.push_back(line);
  // bytes 998, 1001, 1003, 1005, 1007 give 98, 99, 99, 99, 99
  EXPECT_EQ(progress, (Log{"progress 98", "progress 99", "progress 100"}));
}

TEST(MergedWalkAgain, SecondReadfileDeliversTheSameEvents) {
  TempDir dir;
  std::string path = dir.file("in.mid", smf(1, {"00 FF 51 03 0F 42 40 | 10 FF 2F 00",
                                                "00 90 3C 64 | 08 3C 00 | 10 FF 2F 00"}));
  MergedLog r;
  r.open(path.c_str(), nullptr, 0);
  ASSERT_EQ(r.readfile(), 1);
  Log first(r.log.begin() + 1, r.log.end());  // without open's header
  r.log.clear();
  ASSERT_EQ(r.readfile(), 1);
  EXPECT_EQ(r.log, first);
  EXPECT_EQ(r.tempo_, 1000000u);  // the tempo event of track 1
}

// A length field beyond the largest position: the track runs to the end of
// the data, as in the plain reader, instead of ending after its first event.
TEST(MergedWalkEnd, LengthPastTheLargestPositionRunsToTheEndOfTheData) {
  TempDir dir;
  std::string path = dir.file("in.mid", unhex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60"
                                               "4D 54 72 6B FF FF FF F0"  // 4294967280 bytes
                                               "00 90 3C 64 | 00 3E 64 | 00 FF 2F 00"));
  MergedLog r;
  r.open(path.c_str(), nullptr, 0);
  EXPECT_EQ(r.readfile(), 0);
  EXPECT_EQ(r.log, (Log{"header 0 1 96", "header 0 1 96", "track 1 -16 -1", "endtrack 1", "time 0",
                        "noteon 0 60 100", "noteon 0 62 100",
                        "warning 2147483614 bytes garbage at end of track 1", "endoftrack",
                        "error unexpected end of file", "error unexpected end of file"}));
}

// Whatever keeps the walk from starting: open's result, then readfile,
// which must neither report anything nor call header again.
struct OpenCase {
  const char* name;
  Bytes file;  // empty: no file at all
  int opened;
  Log log;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

const OpenCase opencases[] = {
    {"NoFile", {}, 0, {}},
    {"NoHeader", unhex("00 01 02 03 04 05 06 07"), 0, {"error missing midi header MThd"}},
    {"IllegalHeader", unhex("4D 54 68 64 00 00 00 04 00 01 00 01"), 0, {"error illegal midi header"}},
    {"InvalidVersion", unhex("4D 54 68 64 00 00 00 06 00 03 00 01 00 60"), 0,
     {"error invalid midi version"}},
    {"ZeroTracks", unhex("4D 54 68 64 00 00 00 06 00 01 00 00 00 60"), 1, {"header 1 0 96"}},
    {"NegativeTracks", unhex("4D 54 68 64 00 00 00 06 00 01 FF FF 00 60"), 1, {"header 1 -1 96"}},
};

class MergedOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(MergedOpen, ReadfileFailsSilently) {
  const OpenCase& c = GetParam();
  TempDir dir;
  std::string path = c.file.empty() ? "" : dir.file("in.mid", c.file);
  MergedLog r;
  EXPECT_EQ(r.open(path.empty() ? nullptr : path.c_str(), nullptr, 0), c.opened);
  EXPECT_EQ(r.nextpos_, nullptr);
  EXPECT_EQ(r.ntracks_, 0);
  EXPECT_EQ(r.readfile(), 0);
  EXPECT_EQ(r.mergestep(), 0);  // called on its own as well
  EXPECT_EQ(r.log, c.log);
}

INSTANTIATE_TEST_SUITE_P(Cases, MergedOpen, ::testing::ValuesIn(opencases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MergedTracks, FreedTracksLeaveNothingToWalk) {
  TempDir dir;
  std::string path = dir.file("in.mid", smf(1, {"00 90 3C 64 | 00 FF 2F 00"}));
  MergedLog r;
  ASSERT_EQ(r.open(path.c_str(), nullptr, 0), 1);
  ASSERT_NE(r.nextpos_, nullptr);
  EXPECT_EQ(r.ntracks_, 1);
  r.freetracks();
  EXPECT_EQ(r.ntracks_, 0);
  EXPECT_EQ(r.nextpos_, nullptr);
  EXPECT_EQ(r.endpos_, nullptr);
  EXPECT_EQ(r.nexttime_, nullptr);
  EXPECT_EQ(r.finished_, nullptr);
  EXPECT_EQ(r.laststatus_, nullptr);
  EXPECT_EQ(r.readfile(), 0);
  EXPECT_EQ(r.log, (Log{"header 1 1 96"}));  // from open only
}

TEST(MergedTracks, ConstructorReadsTheHeaderAndFramesTheTracksOnReadfile) {
  TempDir dir;
  std::string path = dir.file("in.mid", smf(1, {"00 90 3C 64 | 00 FF 2F 00", "",
                                                "00 FF 2F 00"}));
  SmfMergedReader r(path.c_str());
  EXPECT_EQ(r.ntracks_, 3);
  ASSERT_NE(r.nextpos_, nullptr);
  EXPECT_EQ(r.mergestep(), 0);  // nothing is due before the tracks are framed
  ASSERT_EQ(r.beginmerge(), 1);
  // first data bytes at 22, 38 and 46; every first delta read
  EXPECT_EQ(std::vector<int32_t>(r.nextpos_, r.nextpos_ + 3), (std::vector<int32_t>{23, 38, 47}));
  EXPECT_EQ(std::vector<int32_t>(r.endpos_, r.endpos_ + 3), (std::vector<int32_t>{30, 38, 50}));
  EXPECT_EQ(std::vector<uint8_t>(r.finished_, r.finished_ + 3), (std::vector<uint8_t>{0, 1, 0}));
  EXPECT_EQ(r.longest_, 0);
  EXPECT_EQ(r.longestlength_, 8u);
  EXPECT_EQ(r.mergestep(), 1);  // both events at tick 0
  EXPECT_EQ(r.curticks_, 0u);
  EXPECT_EQ(r.mergestep(), 0);
  EXPECT_EQ(r.curtrack_, 0);
  EXPECT_EQ(r.stopped_, 0);
  EXPECT_EQ(r.endmerge(), 1);
  EXPECT_EQ(r.lastpercent_, 100);
}

}  // namespace
