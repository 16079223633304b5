// smfcopy: channel mapping, dropping and swapping read back from the copy,
// raw classes, the refusal to copy a file onto itself, write and read
// failures, usage errors, help and version.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <notaflux/sysex.h>

#include "fixtures.h"
#include "recording.h"

namespace {

using Lines = std::vector<std::string>;

// Three tracks: meta events with channel prefixes, messages of every kind
// on channels 0, 1 and 2, and drums on channel 9 followed by a note whose
// time must survive the drums being dropped.
std::string channelsfile(const TempDir& dir) {
  // Each time() is a delta before the next event. Track 2 has events at ticks 0, 5 and 25; track 3
  // has its drums at 0 and 10 and the other note at 15 and 22. Changing any of this also changes
  // the line count and the ticks expected in the tests below.
  return midifile(dir, "channels.mid", [](CapturingWriter& w) {
    w.header(1, 0, 96);
    w.track();
    w.tempo(600000);
    w.text(3, 4, "meta");
    w.channelprefix(0);
    w.time(10);
    w.channelprefix(9);
    w.track();
    w.noteon(0, 60, 100);
    w.control(1, 7, 90);
    w.program(2, 5);
    w.time(5);
    w.pitchbend(0, 1000);
    w.aftertouch(1, 30);
    w.polyaftertouch(2, 61, 20);
    w.modulation(2, 3);
    w.control(1, 74, 9);
    w.bendrange(0, 12);
    w.time(20);
    w.noteon(0, 60, 0);
    w.track();
    w.noteon(9, 36, 100);
    w.time(10);
    w.noteon(9, 36, 0);
    w.time(5);
    w.noteon(0, 62, 80);
    w.time(7);
    w.noteoff(0, 62, 64);
  });
}

// What a file holds, as "track: tick line" with absolute ticks; track
// lines keep only their number, since lengths change with the content.
Lines timeline(const std::string& path) {
  RecordingReader reader(path.c_str());
  reader.logprogress = false;
  reader.readfile();
  Lines lines;
  // Ticks are summed from the deltas, so a copy that spreads the same time over other deltas gives
  // the same timeline. In track 1, "time 10" before "channelprefix 9" becomes "1: 10 channelprefix
  // 9".
  unsigned long tick = 0;
  int track = 0;
  for (const std::string& line : reader.log) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    if (name == "time") {
      unsigned long delta = 0;
      words >> delta;
      tick += delta;
    } else if (name == "track") {
      words >> track;
      // Deltas count from the start of their own track, so the sum starts again at each one.
      tick = 0;
      lines.push_back("track " + std::to_string(track));
    } else if (name != "endtrack" && name != "endfile") {
      lines.push_back(std::to_string(track) + ": " + std::to_string(tick) + " " + line);
    }
  }
  return lines;
}

// Kinds whose first value is a channel. mapped() expects a line of any other kind to come through
// unchanged, so a new channel event in the fixture needs its name here. The channel prefix is a
// meta event but follows the table as well.
const std::set<std::string> channelmessages = {
    "noteon", "noteoff", "control", "program", "pitchbend", "aftertouch", "polyaftertouch", "modulation",
    "volume", "bendrange", "channelprefix"};

// The timeline expected after the channel table (-1 drops), with notes
// left alone when they were copied raw.
Lines mapped(const Lines& input, const std::vector<int>& table, bool rawnotes) {
  Lines out;
  for (const std::string& line : input) {
    std::istringstream words(line);
    std::string track, tick, name;
    int channel = -1;
    words >> track >> tick >> name >> channel;
    bool note = name == "noteon" || name == "noteoff";
    // The name is tested first because a failed number read can store 0 in channel, which would
    // pass as a real channel. A "track 3" line has no third word, so its name stays empty and it
    // is kept.
    if (!channelmessages.count(name) || (note && rawnotes) || channel < 0 || channel > 15) {
      out.push_back(line);
      continue;
    }
    // Ticks are absolute, so leaving out a line moves none of the others.
    if (table[channel] < 0) continue;
    std::string rest;
    // The rest begins with the space after the channel, so it is joined without another. With
    // channel 0 sent to 5, "3: 15 noteon 0 62 80" leaves " 62 80" and becomes "3: 15 noteon 5 62
    // 80".
    std::getline(words, rest);
    out.push_back(track + " " + tick + " " + name + " " + std::to_string(table[channel]) + rest);
  }
  return out;
}

struct MapCase {
  const char* name;
  std::vector<std::string> args;
  // Counted from 0, while the options in args count from 1: "--map 1:6" is the pair {0, 5} and
  // "--drop 10" is {9, -1}.
  std::vector<std::pair<int, int>> moves;  // input channel to output channel, -1 dropped
  bool rawnotes;
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class SmfcopyChannels : public ::testing::TestWithParam<MapCase> {};

TEST_P(SmfcopyChannels, CopyHoldsTheMappedEventsAtTheirTimes) {
  const MapCase& c = GetParam();
  TempDir dir;
  std::string in = channelsfile(dir);
  std::string out = dir.path("out.mid");
  std::vector<std::string> args = c.args;
  args.push_back(in);
  args.push_back(out);
  Outcome run = copy(dir, args);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  std::vector<int> table;
  // Channels start out mapped to themselves, so a case lists only those that change.
  for (int i = 0; i < 16; ++i) table.push_back(i);
  for (auto m : c.moves) table[m.first] = m.second;
  Lines input = timeline(in);
  // Without this, a fixture or reader that lost its events could compare two equally short
  // timelines and pass.
  ASSERT_EQ(input.size(), 25u);  // guards the fixture itself
  EXPECT_EQ(timeline(out), mapped(input, table, c.rawnotes));
}

// The swap case shows that a channel is mapped once: 2 goes to 3 and is not sent back by the
// second option. In lastcounts the later option for the same channel wins. In rawnotes the notes
// escape both --map and --drop, so the drums stay while other messages on channel 1 still move.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmfcopyChannels,
    ::testing::Values(MapCase{"identity", {}, {}, false},
                      MapCase{"map", {"--map", "1:6"}, {{0, 5}}, false},
                      MapCase{"drop", {"--drop", "10"}, {{9, -1}}, false},
                      MapCase{"swap", {"--map", "2:3", "--map=3:2"}, {{1, 2}, {2, 1}}, false},
                      MapCase{"mapanddrop", {"--map", "1:16", "--drop=2"}, {{0, 15}, {1, -1}}, false},
                      MapCase{"lastcounts", {"--map", "1:2", "--map", "1:3"}, {{0, 2}}, false},
                      MapCase{"rawnotes", {"--raw", "note", "--map", "1:6", "--drop", "10"}, {{0, 5}, {9, -1}}, true}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

TEST(SmfcopyChannels, DroppedEventsGiveTheirTimeToTheNext) {
  TempDir dir;
  std::string in = channelsfile(dir);
  std::string out = dir.path("out.mid");
  ASSERT_EQ(copy(dir, {"--drop", "10", in, out}).status, 0);
  Lines lines = timeline(out);
  // The last four lines are the whole of track 3 without its drums. The note was written 5 ticks
  // after the drum's end at tick 10. Had the dropped events taken their time with them, it would
  // stand at 5 instead of 15.
  Lines track3(lines.end() - 4, lines.end());
  EXPECT_EQ(track3, (Lines{"track 3", "3: 15 noteon 0 62 80", "3: 22 noteoff 0 62 64", "3: 22 endoftrack"}));
}

TEST(SmfcopyRefusal, SameFileUnderAnyNameIsNeverTruncated) {
  TempDir dir;
  std::string in = channelsfile(dir);
  Bytes before = readfilebytes(in);
  std::string hard = dir.path("hard.mid");
  std::string soft = dir.path("soft.mid");
  ASSERT_EQ(link(in.c_str(), hard.c_str()), 0);
  ASSERT_EQ(symlink(in.c_str(), soft.c_str()), 0);
  // Only the first name equals the input as text. The hard link is a directory entry of its own
  // with no path to resolve, so it can be recognised only by the identity of the file behind it.
  for (const std::string& out : {in, dir.dir() + "/./channels.mid", hard, soft}) {
    Outcome run = copy(dir, {in, out});
    EXPECT_EQ(run.status, 1) << out;
    EXPECT_EQ(run.err, "smfcopy: " + in + " and " + out + " are the same file\n") << out;
    // Opening out with truncation would already have emptied the input, so the refusal must come
    // before that.
    EXPECT_EQ(readfilebytes(in), before) << out;
  }
}

TEST(SmfcopyFailures, WriteErrorIsReportedOnceAndFails) {
  TempDir dir;
  // On Linux /dev/full can be opened, but every write to it fails for lack of space. The exact
  // comparison below also fails if the error is reported a second time.
  Outcome run = copy(dir, {channelsfile(dir), "/dev/full"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "/dev/full: error: write error (maybe disk full)\n");
}

// The header chunk takes 14 bytes and track 1 takes 8 + 29, so the second track's events begin at
// byte 59. Keeping 60 bytes leaves just the first delta of that track, hence the error at tick 0.
TEST(SmfcopyFailures, ReadErrorLeavesOutAsItWas) {
  TempDir dir;
  Bytes whole = readfilebytes(channelsfile(dir));
  // cut inside the second track's events
  std::string cut = dir.file("cut.mid", Bytes(whole.begin(), whole.begin() + 60));
  std::string out = dir.path("out.mid");
  Outcome run = copy(dir, {cut, out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errlines().at(0), cut + ": track 2, tick 0: error: unexpected end of file");
  EXPECT_FALSE(fileexists(out));
  Bytes old = unhex("6F 6C 64");  // "old"
  writefilebytes(out, old);
  // The same failure with an old file in place: the first run must not create out, this one must
  // not change it.
  run = copy(dir, {cut, out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errlines().at(0), cut + ": track 2, tick 0: error: unexpected end of file");
  EXPECT_EQ(readfilebytes(out), old);
}

TEST(SmfcopyFailures, NoOutputWithoutAReadableMidiInput) {
  TempDir dir;
  std::string out = dir.path("out.mid");
  std::string text = dir.file("text.txt", unhex("68 65 6C 6C 6F 20 77 6F 72 6C 64"));
  struct {
    std::string in;
    std::string err;
  } cases[] = {
      {dir.path("missing.mid"), dir.path("missing.mid") + ": error: cannot open: No such file or directory\n"},
      {text, text + ": error: missing midi header MThd\n"},
  };
  for (const auto& c : cases) {
    Outcome run = copy(dir, {c.in, out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(fileexists(out));
  }
  // Now the input is good and the output's directory is missing, so the message must name the
  // output path.
  std::string nowhere = dir.path("no/such/dir.mid");
  Outcome run = copy(dir, {channelsfile(dir), nowhere});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, nowhere + ": error: cannot create: No such file or directory\n");
}

TEST(SmfcopyUsage, BadArgumentsGiveStatusTwoAndNoOutput) {
  TempDir dir;
  std::string in = channelsfile(dir);
  std::string out = dir.path("out.mid");
  // Channels outside 1 to 16 are refused, and so are numbers with a sign or trailing characters,
  // which a lenient parser such as strtol would accept. The last case ends in an option without
  // its value.
  std::vector<std::vector<std::string>> cases = {
      {},
      {in},
      {in, out, out},
      {"--map", "0:1", in, out},
      {"--map", "1:17", in, out},
      {"--map", "1", in, out},
      {"--map", "1:", in, out},
      {"--map", "a:b", in, out},
      {"--drop", "17", in, out},
      {"--drop", "+1", in, out},
      {"--drop", "1x", in, out},
      {"--raw", "meta", in, out},
      {"--bogus", in, out},
      {in, out, "--map"},
  };
  for (const auto& args : cases) {
    Outcome run = copy(dir, args);
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    // Status 2 stands for wrong usage, apart from the 1 of a copy that failed.
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_NE(run.err.find("smfcopy: "), std::string::npos) << shown;
    EXPECT_FALSE(fileexists(out)) << shown;
  }
  Outcome help = copy(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the very start, so this asks whether the help begins
  // with the usage line.
  EXPECT_EQ(help.out.rfind("Usage: smfcopy [options] IN OUT\n", 0), 0u);
  EXPECT_NE(help.out.find("1..16"), std::string::npos);
  Outcome shorthelp = copy(dir, {"-h"});
  EXPECT_EQ(shorthelp.status, 0);
  EXPECT_EQ(shorthelp.out, help.out);
}

TEST(SmfcopyUsage, VersionNamesTheProgramAndTheLibraryNumber) {
  TempDir dir;
  Outcome run = copy(dir, {"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // "notaflux 1.15 (date)" gives "smfcopy (notaflux) 1.15"
  std::string number = std::string(libversion()).substr(9);
  number = number.substr(0, number.find(' '));
  EXPECT_EQ(run.out, "smfcopy (notaflux) " + number + "\n");
}

}  // namespace
