// The header's track count held against the track chunks that follow the
// header: each case is a whole file and what checktrackcount() says of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include <notaflux/smftrackcount.h>

#include "readerfixture.h"

namespace {

struct CountCase {
  const char* name;
  Bytes file;
  int16_t mode;
  bool headerread;
  int32_t found;
  const char* problem;  // "" when the count agrees with the file
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

const Bytes track = mtrk(unhex("00 90 3C 40  60 80 3C 00  00 FF 2F 00"));
Bytes tracks(int n) {
  Bytes all;
  for (int i = 0; i < n; ++i) all = all + track;
  return all;
}
Bytes zeros(size_t n) { return Bytes(n, 0); }
const Bytes unknownchunk = unhex("58 46 49 48 00 00 00 02 AA BB");  // "XFIH", 2 bytes

class CheckTrackCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(CheckTrackCount, SaysWhatAReaderLeavesUnread) {
  const CountCase& c = GetParam();
  TempDir dir;
  std::string path = dir.file("in.mid", c.file);
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  notaflux::SmfTrackCount count = notaflux::checktrackcount(file, c.mode);
  std::fclose(file);
  EXPECT_EQ(count.headerread, c.headerread);
  EXPECT_EQ(count.found, c.found);
  EXPECT_EQ(count.problem, c.problem);
  EXPECT_EQ(count.agrees(), std::string(c.problem).empty());
}

INSTANTIATE_TEST_SUITE_P(Shapes, CheckTrackCount, ::testing::Values(
    CountCase{"two_stated_two_held", mthd(1, 2) + tracks(2), 0, true, 2, ""},
    CountCase{"header_only", mthd(1, 0), 0, true, 0, ""},
    CountCase{"format_0_header_only", mthd(0, 0), 0, true, 0, ""},
    CountCase{"zero_stated_one_held", mthd(1, 0) + tracks(1), 0, true, 1,
              "the header's track count 0 does not match the file's 1 track chunk: no track is read"},
    CountCase{"zero_stated_two_held", mthd(1, 0) + tracks(2), 0, true, 2,
              "the header's track count 0 does not match the file's 2 track chunks: no track is read"},
    // the header's 16 bits taken as signed: negative, so no track is read
    CountCase{"32768_stated_one_held", mthd(1, 0x8000) + tracks(1), 0, true, 1,
              "the header's track count 32768 is more than can be read (32767): the file's 1 track chunk is not "
              "read"},
    CountCase{"65535_stated_three_held", mthd(1, 0xFFFF) + tracks(3), 0, true, 3,
              "the header's track count 65535 is more than can be read (32767): the file's 3 track chunks are not "
              "read"},
    CountCase{"40000_stated_none_held", mthd(1, 40000), 0, true, 0,
              "the header's track count 40000 is more than can be read (32767), and the file holds no track chunk"},
    CountCase{"32767_stated_one_held", mthd(1, 32767) + tracks(1), 0, true, 1,
              "the header's track count 32767 does not match the file's 1 track chunk: track 2 is missing"},
    CountCase{"three_stated_two_held", mthd(1, 3) + tracks(2), 0, true, 2,
              "the header's track count 3 does not match the file's 2 track chunks: track 3 is missing"},
    CountCase{"one_stated_none_held", mthd(0, 1), 0, true, 0,
              "the header's track count 1 does not match the file's 0 track chunks: track 1 is missing"},
    // bytes that are no chunk end the chain before the file does: the file
    // is damaged, and the reader says where
    CountCase{"three_stated_two_held_then_junk", mthd(1, 3) + tracks(2) + zeros(9), 0, true, 2, ""},
    CountCase{"two_stated_three_held", mthd(1, 2) + tracks(3), 0, true, 3,
              "the header's track count 2 does not match the file's 3 track chunks: the last is not read"},
    CountCase{"one_stated_three_held", mthd(1, 1) + tracks(3), 0, true, 3,
              "the header's track count 1 does not match the file's 3 track chunks: the last 2 are not read"},
    // a chunk of another type is passed over, as long as chunks go on
    CountCase{"another_chunk_between_tracks", mthd(1, 1) + track + unknownchunk + track, 0, true, 2,
              "the header's track count 1 does not match the file's 2 track chunks: the last is not read"},
    CountCase{"another_chunk_after_the_tracks", mthd(1, 2) + tracks(2) + unknownchunk, 0, true, 2, ""},
    // the reader fails at the chunk it takes for track 2, and says so
    CountCase{"another_chunk_where_a_track_is_stated", mthd(1, 2) + track + unknownchunk, 0, true, 1, ""},
    // a last track cut short is still a track of the file
    CountCase{"last_track_cut_short", mthd(1, 2) + track + mtrk(unhex("00 90 3C"), 12), 0, true, 2, ""},
    CountCase{"header_behind_a_wrapper", zeros(100) + mthd(1, 0) + tracks(1), 0, true, 1,
              "the header's track count 0 does not match the file's 1 track chunk: no track is read"},
    CountCase{"header_length_10", unhex("4D 54 68 64 00 00 00 0A 00 01 00 01 00 60 AA BB CC DD") + tracks(2), 0,
              true, 2, "the header's track count 1 does not match the file's 2 track chunks: the last is not read"},
    // the header is found where the reader of the same mode finds it
    CountCase{"header_at_3000_held_whole", zeros(3000) + mthd(1, 0) + tracks(1), 1, true, 1,
              "the header's track count 0 does not match the file's 1 track chunk: no track is read"},
    CountCase{"header_at_3000_through_a_window", zeros(3000) + mthd(1, 0) + tracks(1), 0, false, 0, ""},
    CountCase{"no_header", tracks(1), 0, false, 0, ""},
    CountCase{"empty_file", Bytes(), 0, false, 0, ""}),
  [](const auto& info) { return std::string(info.param.name); });

TEST(CheckTrackCount, NoFileAgrees) {
  notaflux::SmfTrackCount count = notaflux::checktrackcount(nullptr);
  EXPECT_FALSE(count.headerread);
  EXPECT_TRUE(count.agrees());
}

}  // namespace
