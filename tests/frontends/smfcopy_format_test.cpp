// smfcopy --format: tracks merged in the merged reader's order, one track
// split into a conductor track and a named track per channel, and the
// formats it will not convert.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "smfcheck.h"

namespace {

struct FormatCase {
  const char* name;
  const char* format;
  std::string in;
  std::string out;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class SmfcopyFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SmfcopyFormat, EveryEventAtItsTick) {
  const FormatCase& c = GetParam();
  TempDir dir;
  std::string in = dir.file("in.mid", unhex(c.in));
  std::string out = dir.path("out.mid");
  Outcome run = copy(dir, {"--format", c.format, in, out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  Bytes written = readfilebytes(out);
  EXPECT_EQ(hex(written), hex(unhex(c.out)));
  EXPECT_EQ(strictcheck(written), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmfcopyFormat,
    ::testing::Values(
        // at tick 16 both tracks have an event: track 1's comes first; the
        // end falls at the later track end (tick 48)
        FormatCase{"merge_two_tracks", "0",
                   "4D546864 00000006 0001 0002 0060"
                   "4D54726B 0000000B 00 FF 51 03 07A120  10 FF 2F 00"             // tempo at 0, ends at 16
                   "4D54726B 00000010 00 90 3C 40  10 80 3C 40  20 90 3E 40  00 FF 2F 00",  // notes at 0, 16, 48
                   "4D546864 00000006 0000 0001 0060"
                   "4D54726B 00000017 00 FF 51 03 07A120  00 90 3C 40  10 80 3C 40  20 90 3E 40  00 FF 2F 00"},
        // conductor: the tempo and the marker; channel 1 named by its program
        // (0: "Piano"), channel 10 (no program) by its number
        FormatCase{"split_one_track", "1",
                   "4D546864 00000006 0000 0001 0060"
                   "4D54726B 0000001B 00 FF 51 03 07A120  00 C0 00  00 99 24 40  10 FF 06 01 41  00 90 3C 40"
                   "  10 FF 2F 00",
                   "4D546864 00000006 0001 0003 0060"
                   "4D54726B 00000010 00 FF 51 03 07A120  10 FF 06 01 41  10 FF 2F 00"
                   "4D54726B 00000014 00 FF 03 05 5069616E6F  00 C0 00  10 90 3C 40  10 FF 2F 00"
                   "4D54726B 00000016 00 FF 03 0A 4368616E6E656C 203130  00 99 24 40  20 FF 2F 00"},
        FormatCase{"already_in_the_format", "1",
                   "4D546864 00000006 0001 0001 0060 4D54726B 00000008 00 90 3C 40 00 FF 2F 00",
                   "4D546864 00000006 0001 0001 0060 4D54726B 00000008 00 90 3C 40 00 FF 2F 00"}));

TEST(SmfcopyFormatRefuses, SeparateSequencesAndFaults) {
  TempDir dir;
  std::string two = dir.file("two.mid", unhex("4D546864 00000006 0002 0002 0060 4D54726B 00000004 00 FF 2F 00"
                                              "4D54726B 00000004 00 FF 2F 00"));
  Outcome run = copy(dir, {"--format", "0", two, dir.path("out.mid")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, two + ": error: not converted: format 2 holds tracks that are sequences of their own\n");
  std::string faulty =
      dir.file("faulty.mid", unhex("4D546864 00000006 0000 0001 0060 4D54726B 00000008 00 90 80 40 00 FF 2F 00"));
  run = copy(dir, {"--format", "1", faulty, dir.path("out.mid")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errlines().back(), faulty + ": error: not converted: the faults above need --repair");
  EXPECT_FALSE(fileexists(dir.path("out.mid")));
  run = copy(dir, {"--format", "2", faulty, dir.path("out.mid")});
  EXPECT_EQ(run.status, 2);
}

}  // namespace
