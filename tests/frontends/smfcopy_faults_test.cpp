// smfcopy on inputs with faults that a copy would keep or lose: it names
// them, exits 1 and writes nothing, so that no copy that reports success
// is malformed or short of its input's events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"

namespace {

struct FaultCase {
  const char* name;
  const char* hex;                // the input
  std::vector<std::string> args;  // before IN OUT
  std::vector<std::string> said;  // lines that stderr holds in this order, after "IN: "
  const char* last;               // the last line after "IN: error: not copied: ", or its start with "*"
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SmfcopyFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SmfcopyFaults, FaultIsNamedAndOutIsLeftAsItWas) {
  const FaultCase& c = GetParam();
  TempDir dir;
  std::string in = dir.file("in.mid", unhex(c.hex));
  Bytes old = unhex("6F 6C 64");  // "old"
  std::string out = dir.file("out.mid", old);
  std::vector<std::string> args = c.args;
  args.push_back(in);
  args.push_back(out);
  Outcome run = copy(dir, args);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(readfilebytes(out), old);
  std::vector<std::string> lines = run.errlines();
  ASSERT_FALSE(lines.empty());
  size_t at = 0;
  for (const std::string& line : c.said) {
    while (at < lines.size() && lines[at] != in + ": " + line) ++at;
    EXPECT_LT(at, lines.size()) << "not said in order: " << line << "\n" << run.err;
  }
  std::string last = in + ": error: not copied: ";
  if (c.last[0] == '*') {
    EXPECT_EQ(lines.back().rfind(last + (c.last + 1), 0), 0u) << run.err;
  } else {
    EXPECT_EQ(lines.back(), last + c.last);
  }
}

const char* const faultsabove = "a copy would keep or lose the faults warned about above";

INSTANTIATE_TEST_SUITE_P(
    Cases, SmfcopyFaults,
    ::testing::Values(
        FaultCase{"statusbytesasdata",
                  "4D546864 00000006 0000 0001 0060 4D54726B 0000000B"
                  "00 99 80 80"  // note on, channel 10: note 0x80, velocity 0x80
                  "00 C0 90"     // program 0x90
                  "00 FF 2F 00",
                  {},
                  {"track 1, tick 0: warning: invalid note value used",
                   "track 1, tick 0: warning: invalid note velocity used",
                   "track 1, tick 0: warning: invalid program used"},
                  faultsabove},
        FaultCase{"negativetrackcount",
                  "4D546864 00000006 0001 FFFF 0060"  // format 1, 65535 tracks
                  "4D54726B 00000004 00 FF 2F 00",
                  {},
                  {"warning: the header's track count 65535 is more than can be read (32767): the file's 1 track "
                   "chunk is not read"},
                  faultsabove},
        FaultCase{"trackcount8000", "4D546864 00000006 0001 8000 0060 4D54726B 00000004 00 FF 2F 00", {},
                  {"warning: the header's track count 32768 is more than can be read (32767): the file's 1 track "
                   "chunk is not read"},
                  faultsabove},
        FaultCase{"notracksstated",
                  "4D546864 00000006 0001 0000 0060"  // 0 tracks
                  "4D54726B 00000008 00 90 3C 40 00 FF 2F 00",
                  {},
                  {"warning: the header's track count 0 does not match the file's 1 track chunk: no track is read"},
                  faultsabove},
        FaultCase{"trackbeyondcount",
                  "4D546864 00000006 0001 0001 0060"  // 1 track
                  "4D54726B 00000004 00 FF 2F 00  58464948 00000000  4D54726B 00000004 00 FF 2F 00",
                  {},
                  {"warning: the header's track count 1 does not match the file's 2 track chunks: the last is not "
                   "read"},
                  faultsabove},
        FaultCase{"formatzerotwotracks",
                  "4D546864 00000006 0000 0002 0060"  // format 0, 2 tracks
                  "4D54726B 00000004 00 FF 2F 00  4D54726B 00000004 00 FF 2F 00",
                  {},
                  {"warning: wrong midi type"},
                  faultsabove},
        FaultCase{"formatzeronotrack", "4D546864 00000006 0000 0000 0060", {}, {},  // format 0, 0 tracks
                  "format 0 with no track in the header"},
        FaultCase{"divisionzero", "4D546864 00000006 0000 0001 0000 4D54726B 00000004 00 FF 2F 00", {}, {},
                  "division 0 in the header: a tick has no length"},
        FaultCase{"smptezeroticks",
                  "4D546864 00000006 0000 0001 E700"  // 25 frames a second, 0 ticks a frame
                  "4D54726B 00000004 00 FF 2F 00",
                  {},
                  {},
                  "division E700 in the header: 0 ticks per frame"},
        FaultCase{"eventsafterend",
                  "4D546864 00000006 0000 0001 0060 4D54726B 00000008"
                  "00 FF 2F 00  00 90 3C 40",  // a note after the end of track
                  {},
                  {"track 1, tick 0: warning: 4 bytes garbage at end of track 1"},
                  faultsabove},
        // raw bytes go to the output as read: the copy's own check finds the fault
        FaultCase{"rawdatabyte",
                  "4D546864 00000006 0000 0001 0060 4D54726B 00000008"
                  "00 A0 3C 80"  // key pressure 0x80
                  "00 FF 2F 00",
                  {"--raw", "polyaftertouch"},
                  {},
                  "the copy would not be well-formed: a data byte of 0x80 or more (byte 26 of the copy)"},
        // the check takes runs of channel messages in place: a bad byte in a
        // message of one data byte, and in the first or the second data byte
        // of a message right behind a good one, still stops it where it is
        FaultCase{"rawonedatabyte",
                  "4D546864 00000006 0000 0001 0060 4D54726B 00000007"
                  "00 D0 80"  // channel pressure 0x80
                  "00 FF 2F 00",
                  {"--raw", "aftertouch"},
                  {},
                  "the copy would not be well-formed: a data byte of 0x80 or more (byte 25 of the copy)"},
        FaultCase{"rawfirstdatabyteafteragoodone",
                  "4D546864 00000006 0000 0001 0060 4D54726B 0000000C"
                  "00 A0 3C 40  00 A0 81 40"  // key pressure on key 0x81
                  "00 FF 2F 00",
                  {"--raw", "polyaftertouch"},
                  {},
                  "the copy would not be well-formed: a data byte of 0x80 or more (byte 29 of the copy)"},
        FaultCase{"rawseconddatabyteunderrunningstatus",
                  "4D546864 00000006 0000 0001 0060 4D54726B 0000000B"
                  "00 A0 3C 40  00 3D 80"  // running status, key pressure 0x80
                  "00 FF 2F 00",
                  {"--raw", "polyaftertouch"},
                  {},
                  "the copy would not be well-formed: a data byte of 0x80 or more (byte 30 of the copy)"},
        // the reader passes it on without a word: the writer or the check finds it
        FaultCase{"pressuredatabyte", "4D546864 00000006 0000 0001 0060 4D54726B 00000008 00 A0 3C 80 00 FF 2F 00",
                  {}, {}, "*"},
        // as a 14-bit value the writer would cut it to a valid one
        FaultCase{"benddatabyte",
                  "4D546864 00000006 0000 0001 0060 4D54726B 00000008"
                  "00 E0 80 00"  // pitch bend, low seven bits 0x80
                  "00 FF 2F 00",
                  {},
                  {"track 1, tick 0: warning: invalid pitch bend value used"},
                  faultsabove}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(SmfcopyFaults, HeaderWithoutTracksIsCopiedAsItIs) {
  TempDir dir;
  Bytes header = unhex("4D546864 00000006 0001 0000 01E0");  // format 1, 0 tracks, 480 ticks
  std::string in = dir.file("in.mid", header);
  std::string out = dir.path("out.mid");
  Outcome run = copy(dir, {in, out});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readfilebytes(out), header);
}

// A fault repeated through a track is told once, at its first place, and
// its repeats counted at the track's end; the writer's word on the same
// events is the input's too, since the output is never written.
TEST(SmfcopyWarnings, RepeatsAreToldOnceATrackAtTheirPlaceInTheInput) {
  TempDir dir;
  std::string in = dir.file("in.mid", unhex("4D546864 00000006 0001 0002 0060"
                                            "4D54726B 00000010"
                                            "10 90 80 40  10 90 80 40  10 90 80 40"  // note 0x80, three times
                                            "00 FF 2F 00"
                                            "4D54726B 00000008"
                                            "20 90 81 40"  // note 0x81, at tick 32
                                            "00 FF 2F 00"));
  std::string out = dir.path("out.mid");
  Outcome run = copy(dir, {in, out});
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(fileexists(out));
  EXPECT_EQ(run.errlines(), (std::vector<std::string>{
                                in + ": track 1, tick 16: warning: invalid note value used",
                                in + ": track 1, tick 16: warning: data byte above 127 written as 127",
                                in + ": track 1: warning: data byte above 127 written as 127 (2 more times)",
                                in + ": track 1: warning: invalid note value used (2 more times)",
                                in + ": track 2, tick 32: warning: invalid note value used",
                                in + ": track 2, tick 32: warning: data byte above 127 written as 127",
                                in + ": error: not copied: " + faultsabove,
                            }))
      << run.err;
}

}  // namespace
