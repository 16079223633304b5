// Header search and checks, and files broken in the framing or in an event:
// each case is a whole file and the whole log of readfile().
#include <gtest/gtest.h>

#include <ostream>

#include "readerfixture.h"

namespace {

// Runs whole MIDI files, built in memory, through the reader and compares its return value and its
// messages in order. A case flows from the Values tables into one of two parameterized tests,
// which hand the bytes and the mode to readbytes and check the Reading it gives back. The first
// suite also compares progress lines; the second switches them off. A result of 0 does not mean an
// empty log: callbacks made before the failure stay in it and are compared too.
struct FileCase {
  // GoogleTest appends this to the test's name, so it must be unique within its suite and hold
  // only letters, digits and underscores.
  const char* name;
  Bytes file;
  // The cases use 0 to read through a window and 1 to hold the file whole. The two differ in how
  // far the header search reaches: a tag at 3000 is found only with 1.
  int16_t mode;
  // Warnings leave this at 1, as format 0 with two tracks shows; the cases that log an error
  // expect 0.
  int result;
  Log log;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in FileCase's namespace.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// The parentheses matter: they ask for n bytes of 0, where braces would ask for a list of the two
// values.
Bytes zeros(size_t n) { return Bytes(n, 0); }
// Delta 0, then the end of track meta event with length 0. With the 8 bytes of tag and length
// before it, such a track takes 12 bytes, the count in the "bytes after the stated tracks"
// warnings.
const Bytes endonly = unhex("00 FF 2F 00");

class ReadHeader : public ::testing::TestWithParam<FileCase> {};

TEST_P(ReadHeader, Logs) {
  const FileCase& c = GetParam();
  ReadOptions how;
  how.mode = c.mode;
  Reading r = readbytes(c.file, how);
  EXPECT_EQ(r.result, c.result);
  // The whole log must match, so an extra, missing or reordered message fails the case even when
  // the result is right.
  EXPECT_EQ(r.log, c.log);
}

// A normal read of one track holding an end of track, whose first event
// lies at `percent` of the file.
Log oneread(int percent) {
  // The percentage is cut, not rounded: after 100 bytes of junk the event lies at 100 + 14 + 8 =
  // 122 of 126 bytes, 96.8 %, logged as 96. The second number of the track line is the stated
  // length.
  return {"header 0 1 96", "track 1 4 -1", "progress " + std::to_string(percent), "time 0", "endoftrack",
          "endtrack 1",    "progress 100", "endfile"};
}

// The search covers two windows: the first holds 0 to 1023, the second starts three bytes back at
// 1021 and ends at 2044. A tag at 2041 just fits; one at 2042 needs byte 2045 and is missed. A
// header length below 6 is refused, while a cut inside the fields logs one error for each field it
// cannot read, gives those fields 0 and still calls header. When bytes remain after the last
// track, the warning takes the place of "progress 100".
INSTANTIATE_TEST_SUITE_P(Header, ReadHeader, ::testing::Values(
    FileCase{"junk_100_bytes_before", zeros(100) + mthd(0, 1) + mtrk(endonly), 0, 1, oneread(96)},  // 122 of 126
    // Through a 1024-byte window, windows overlap by three bytes: the tag is
    // found across the first window's end and up to offset 2041.
    FileCase{"tag_across_the_first_window_end", zeros(1022) + mthd(0, 1) + mtrk(endonly), 0, 1, oneread(99)},
    FileCase{"tag_at_2041", zeros(2041) + mthd(0, 1) + mtrk(endonly), 0, 1, oneread(99)},
    FileCase{"tag_at_2042", zeros(2042) + mthd(0, 1) + mtrk(endonly), 0, 0, {"error missing midi header MThd"}},
    FileCase{"tag_at_3000_through_a_window", zeros(3000) + mthd(0, 1) + mtrk(endonly), 0, 0,
             {"error missing midi header MThd"}},
    FileCase{"tag_at_3000_held_whole", zeros(3000) + mthd(0, 1) + mtrk(endonly), 1, 1, oneread(99)},
    FileCase{"header_length_10_skips_four_bytes",
             unhex("4D 54 68 64 00 00 00 0A 00 00 00 01 00 60 AA BB CC DD") + mtrk(endonly), 0, 1, oneread(86)},
    FileCase{"format_0_with_two_tracks", mthd(0, 2) + mtrk(endonly) + mtrk(endonly), 0, 1,
             {"warning wrong midi type", "header 0 2 96", "track 1 4 -1", "progress 57", "time 0", "endoftrack",
              "endtrack 1", "track 2 4 -1", "progress 89", "time 0", "endoftrack", "endtrack 2", "progress 100",
              "endfile"}},
    FileCase{"format_3", mthd(3, 1) + mtrk(endonly), 0, 0, {"error invalid midi version"}},
    FileCase{"format_FFFF", mthd(0xFFFF, 1) + mtrk(endonly), 0, 0, {"error invalid midi version"}},
    FileCase{"zero_tracks", mthd(1, 0), 0, 1, {"header 1 0 96", "progress 100", "endfile"}},
    FileCase{"zero_tracks_and_bytes_left", mthd(1, 0) + mtrk(endonly), 0, 1,
             {"header 1 0 96", "warning 12 bytes after the stated tracks", "endfile"}},
    FileCase{"fewer_tracks_than_held", mthd(1, 1) + mtrk(endonly) + mtrk(endonly), 0, 1,
             {"header 1 1 96", "track 1 4 -1", "progress 57", "time 0", "endoftrack", "endtrack 1",
              "warning 12 bytes after the stated tracks", "endfile"}},
    FileCase{"cut_after_the_tag", unhex("4D 54 68 64"), 0, 0,
             {"error unexpected end of file", "error illegal midi header"}},
    FileCase{"header_length_5", unhex("4D 54 68 64 00 00 00 05 00 00 00 01 00") + mtrk(endonly), 0, 0,
             {"error illegal midi header"}},
    FileCase{"cut_inside_the_fields", unhex("4D 54 68 64 00 00 00 06 00 01 00"), 0, 0,
             {"error unexpected end of file", "error unexpected end of file", "header 1 0 0"}},
    FileCase{"empty_file", Bytes{}, 0, 0, {"error missing midi header MThd"}},
    FileCase{"three_bytes", unhex("4D 54 68"), 1, 0, {"error missing midi header MThd"}}),
    [](const auto& info) { return std::string(info.param.name); });

class ReadBroken : public ::testing::TestWithParam<FileCase> {};

TEST_P(ReadBroken, StopsWithTheMessages) {
  const FileCase& c = GetParam();
  ReadOptions how;
  how.mode = c.mode;
  // Percentages depend on the file's size, so leaving them out keeps these expected logs to the
  // messages that matter for the failure.
  how.logprogress = false;
  Reading r = readbytes(c.file, how);
  EXPECT_EQ(r.result, c.result);
  EXPECT_EQ(r.log, c.log);
}

// The second argument of mtrk states a length other than that of the data given. In the first case
// 8 is stated and 5 bytes are held, so the track's end lies past the file's and the reader runs
// out of data inside the last delta, whose byte 81 announces another. A stated FFFFFFFF is logged
// as -1, being shown as a signed number. An oversized header length fails only after the header
// line, since the six bytes of fields are read before the rest is skipped.
INSTANTIATE_TEST_SUITE_P(Malformed, ReadBroken, ::testing::Values(
    // The end of the data inside a delta: readbytes and readvarlen both
    // report it; the walk still hands the failed delta (0) to time().
    FileCase{"cut_inside_a_delta", mthd(0, 1) + mtrk(unhex("00 90 3C 40 81"), 8), 0, 0,
             {"header 0 1 96", "track 1 8 0", "time 0", "noteon 0 60 64", "error unexpected end of file",
              "error unexpected end of file", "time 0"}},
    FileCase{"cut_inside_a_sysex", mthd(0, 1) + mtrk(unhex("00 F0 05 7E 7F 09"), 10), 0, 0,
             {"header 0 1 96", "track 1 10 -1", "time 0", "error unexpected end of file",
              "error end of sysex not found"}},
    FileCase{"cut_inside_a_meta_length", mthd(0, 1) + mtrk(unhex("00 FF 01 81"), 6), 0, 0,
             {"header 0 1 96", "track 1 6 -1", "time 0", "error unexpected end of file",
              "error unexpected end of file"}},
    FileCase{"short_tempo_at_the_very_end", mthd(0, 1) + mtrk(unhex("00 FF 51 02 07 A1")), 0, 0,
             {"header 0 1 96", "track 1 6 -1", "time 0", "error unexpected end of file", "tempo 0"}},
    FileCase{"tempo_data_cut_by_the_end", mthd(0, 1) + mtrk(unhex("00 FF 51 03 07 A1"), 7), 0, 0,
             {"header 0 1 96", "track 1 7 -1", "time 0", "error unexpected end of file"}},
    FileCase{"meta_length_beyond_the_file", mthd(0, 1) + mtrk(unhex("00 FF 01 FF FF FF 7F 41")), 0, 0,
             {"header 0 1 96", "track 1 8 -1", "time 0", "error unexpected end of file"}},
    FileCase{"cut_inside_channel_data", mthd(0, 1) + mtrk(unhex("00 90 3C"), 4), 0, 0,
             {"header 0 1 96", "track 1 4 -1", "time 0", "error unexpected end of file"}},
    FileCase{"data_byte_without_running_status", onetrack("00 3C 40"), 0, 0,
             {"header 0 1 96", "track 1 3 -1", "time 0", "error illegal midi command 3C"}},
    FileCase{"undefined_status_byte", onetrack("00 F4 00 FF 2F 00"), 0, 0,
             {"header 0 1 96", "track 1 6 -1", "time 0", "error unexpected command byte F4"}},
    FileCase{"MTrk_missing", mthd(0, 1) + unhex("4D 54 72 6C 00 00 00 04") + endonly, 0, 0,
             {"header 0 1 96", "error missing midi track MTrk"}},
    FileCase{"more_tracks_announced_than_present", mthd(1, 2) + mtrk(endonly), 0, 0,
             {"header 1 2 96", "track 1 4 -1", "time 0", "endoftrack", "endtrack 1", "error unexpected end of file",
              "error missing midi track MTrk"}},
    FileCase{"cut_inside_the_track_length", mthd(0, 1) + unhex("4D 54 72 6B 00 00"), 0, 0,
             {"header 0 1 96", "error unexpected end of file"}},
    // Lengths that run past the data end in the same errors, whatever
    // their size.
    FileCase{"track_length_FFFFFFFF", mthd(0, 1) + mtrk(unhex("00 90 3C 40"), 0xFFFFFFFF), 0, 0,
             {"header 0 1 96", "track 1 -1 0", "time 0", "noteon 0 60 64", "error unexpected end of file",
              "error unexpected end of file", "time 0"}},
    FileCase{"header_length_FFFFFFFF", unhex("4D 54 68 64 FF FF FF FF 00 00 00 01 00 60") + mtrk(endonly), 0, 0,
             {"header 0 1 96", "error unexpected end of file", "error missing midi track MTrk"}},
    FileCase{"header_length_FFFFFFFF_held_whole",
             unhex("4D 54 68 64 FF FF FF FF 00 00 00 01 00 60") + mtrk(endonly), 1, 0,
             {"header 0 1 96", "error unexpected end of file", "error missing midi track MTrk"}},
    FileCase{"sysex_three_byte_length_past_the_file", onetrack("00 F0 FF FF 7F 01 02"), 0, 0,
             {"header 0 1 96", "track 1 7 -1", "time 0", "error end of sysex not found"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the name ReadHeader because the parameterized suite is registered as
// Header/ReadHeader; the two fixtures never meet in one suite.
TEST(ReadHeader, NoFileReportsNothing) {
  TempDir dir;
  RecordingReader reader(dir.path("absent.mid").c_str());
  EXPECT_EQ(reader.readfile(), 0);
  // Unlike an empty file, which logs the missing header tag, a file that does not exist leaves the
  // return value as the only sign of failure.
  EXPECT_TRUE(reader.log.empty());
}

}  // namespace
