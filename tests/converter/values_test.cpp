// The value readers: one 7-bit value per sample, the channel and the delta
// with its escape; bytes past the end of the file read as 127.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "decoder.h"
#include "tempfile.h"

namespace {

enum Reader { value, channel, delta };

struct ReadCase {
  const char* name;
  Reader reader;
  int eightbit;
  const char* bytes;
  std::vector<int> results;  // of successive reads
  long endpos;               // input position after them
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ValueReaders : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ValueReaders, ReadSuccessiveSamples) {
  const ReadCase& c = GetParam();
  TempDir dir;
  const Bytes bytes = unhex(c.bytes);
  FILE* f = std::fopen(dir.file("in.wav", bytes).c_str(), "rb");
  ASSERT_NE(f, nullptr);
  SampleDecoder d(f, static_cast<int32_t>(bytes.size()), 1, c.eightbit);
  std::vector<int> results;
  for (size_t i = 0; i < c.results.size(); i++)
    results.push_back(c.reader == value ? d.readvalue() : c.reader == channel ? d.readchannel() : d.readdelta());
  EXPECT_EQ(results, c.results);
  EXPECT_EQ(std::ftell(f), c.endpos);
  std::fclose(f);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ValueReaders,
    ::testing::Values(
        ReadCase{"eightbit_low_seven_bits", value, 1, "00 80 7F FF 85", {0, 0, 127, 127, 5}, 5},
        ReadCase{"eightbit_past_end_is_127", value, 1, "05", {5, 127, 127}, 1},
        // 16-bit sample 0x1234 carries 0x34; its high byte is read and dropped
        ReadCase{"sixteenbit_low_byte", value, 0, "34 12 | 00 00 | FF 7F", {52, 0, 127}, 6},
        ReadCase{"sixteenbit_cut_sample", value, 0, "05", {5, 127}, 1},
        ReadCase{"channel_modulo_16", channel, 1, "14 0F 8F 10", {4, 15, 15, 0}, 4},
        ReadCase{"channel_past_end", channel, 1, "", {15}, 0},
        ReadCase{"delta_below_escape", delta, 1, "7E 00", {126, 0}, 2},
        ReadCase{"delta_escape_adds_once", delta, 1, "7F 0A | 7F 7F | 7F 05", {137, 254, 132}, 6},
        ReadCase{"delta_escape_cut_by_end", delta, 1, "7F", {254}, 1},
        ReadCase{"delta_sixteenbit", delta, 0, "7F 40 | 02 01", {129}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
