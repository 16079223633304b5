// What the writer does when bytes cannot be written as asked: a full disk,
// a quantity too large for four bytes, data reaching the largest position.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <notaflux/smfwriter.h>

#include "hex.h"
#include "writercapture.h"

namespace {

const std::string diskfull = "error write error (maybe disk full)";

TEST(DiskFull, SmallFileFailsWhenClosed) {
  CapturingWriter w("/dev/full");
  if (w.file() == nullptr) GTEST_SKIP() << "no /dev/full";
  w.header(0, 0, 384);
  w.track();
  w.noteon(0, 60, 100);
  w.finish();
  EXPECT_EQ(w.log, std::vector<std::string>{diskfull});
}

TEST(DiskFull, LongTrackReportsEveryLostPiece) {
  CapturingWriter w("/dev/full");
  if (w.file() == nullptr) GTEST_SKIP() << "no /dev/full";
  w.header(0, 0, 384);
  w.track();
  for (int i = 0; i < 20000; ++i) {
    w.time(1);
    w.noteon(0, 60, 100);
  }
  EXPECT_FALSE(w.log.empty());  // reported while writing, not only at the end
  w.finish();
  EXPECT_GE(w.log.size(), 2u);
  for (const std::string& line : w.log) EXPECT_EQ(line, diskfull);
}

// A value beyond four 7-bit groups is reported and written as the largest
// quantity, so the event stays readable.
struct TooLargeCase {
  const char* name;
  std::function<void(SmfWriter&)> body;
  const char* bytes;
  std::vector<std::string> log;
};

void PrintTo(const TooLargeCase& c, std::ostream* os) { *os << c.name; }

class TooLarge : public ::testing::TestWithParam<TooLargeCase> {};

TEST_P(TooLarge, ReportedAndClamped) {
  const TooLargeCase& c = GetParam();
  std::vector<std::string> log;
  EXPECT_EQ(hex(trackevents([&](CapturingWriter& w) { c.body(w); }, &log)), hex(unhex(c.bytes)));
  EXPECT_EQ(log, c.log);
}

const char* const toolarge = "error variable-length quantity too large";
const char* const largepause = "warning generating unrealistic large pause";

INSTANTIATE_TEST_SUITE_P(
    Varlen, TooLarge,
    ::testing::Values(TooLargeCase{"putvarlen", [](SmfWriter& w) { w.putvarlen(0x10000000); }, "FF FF FF 7F",
                                   {toolarge}},
                      TooLargeCase{"putvarlen_largest_unsigned", [](SmfWriter& w) { w.putvarlen(0xFFFFFFFF); },
                                   "FF FF FF 7F", {toolarge}},
                      TooLargeCase{"pending_sum",
                                   [](SmfWriter& w) {
                                     w.time(0x0FFFFFFF);
                                     w.time(1);
                                     w.noteon(0, 60, 100);
                                     w.noteon(0, 61, 100);
                                   },
                                   "FF FF FF 7F 90 3C 64 | 00 3D 64", {largepause, toolarge}},
                      TooLargeCase{"pending_sum_in_meta",
                                   [](SmfWriter& w) {
                                     w.time(0x0FFFFFFF);
                                     w.time(0x0FFFFFFF);
                                     w.tempo(500000);
                                   },
                                   "FF FF FF 7F FF 51 03 07 A1 20", {largepause, largepause, toolarge}}),
    [](const auto& info) { return std::string(info.param.name); });

// A writer with no file over data that has reached the largest 32-bit
// position: what does not fit is refused and reported, nothing wraps, and
// completing the file does not trip over the unwritten track header.
TEST(LargestPosition, WritesStopBeforeTheLimit) {
  CapturingWriter w(nullptr);
  w.header(0, 0, 384);
  w.length_ = INT32_MAX - 3;
  w.bufpos_ = w.length_;
  w.buffill_ = 0;
  w.setpos(w.length_);
  w.put24(0x010203);
  EXPECT_EQ(w.getpos(), INT32_MAX);
  EXPECT_EQ(w.midilength(), INT32_MAX);
  EXPECT_TRUE(w.log.empty());
  w.putbyte(1);
  EXPECT_EQ(w.getpos(), INT32_MAX);
  EXPECT_EQ(w.log, std::vector<std::string>{"error file too large"});
  w.track();  // its chunk header does not fit
  w.noteon(0, 60, 100);
  w.finish();
  EXPECT_EQ(w.ntracks(), 1);
  EXPECT_EQ(w.midilength(), INT32_MAX);
  for (const std::string& line : w.log) EXPECT_EQ(line, "error file too large");
}

}  // namespace
