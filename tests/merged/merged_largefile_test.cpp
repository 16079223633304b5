// Progress over tracks of tens of megabytes up to 2 GiB. The files are
// sparse: long text events whose data are holes, so that the disk holds
// only a few kilobytes of each.
#include <gtest/gtest.h>

#include <notaflux/smfmergedreader.h>

#include <cstdio>
#include <string>
#include <vector>

#include "recording.h"
#include "tempfile.h"

namespace {

using Log = std::vector<std::string>;

void put(std::FILE* f, const std::vector<uint8_t>& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), f); }

uint8_t byteof(uint32_t value, int shift) { return static_cast<uint8_t>(value >> shift); }

// One track: k text events of m bytes each (delta 0, a four-byte length),
// then a program change and the end of track. Each text event spans m + 7
// bytes, so before text event j the track has passed j(m + 7) + 1 bytes.
void writesparse(const std::string& path, int k, uint32_t m) {
  const uint32_t length = static_cast<uint32_t>(k) * (m + 7) + 7;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  put(f, {0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 96});
  put(f, {0x4D, 0x54, 0x72, 0x6B, byteof(length, 24), byteof(length, 16), byteof(length, 8),
          byteof(length, 0)});
  for (int j = 0; j < k; j++) {
    put(f, {0x00, 0xFF, 0x01, static_cast<uint8_t>(0x80 | ((m >> 21) & 0x7F)),
            static_cast<uint8_t>(0x80 | ((m >> 14) & 0x7F)), static_cast<uint8_t>(0x80 | ((m >> 7) & 0x7F)),
            static_cast<uint8_t>(m & 0x7F)});
    ASSERT_EQ(std::fseek(f, static_cast<long>(m), SEEK_CUR), 0);
  }
  put(f, {0x00, 0xC0, 0x05, 0x00, 0xFF, 0x2F, 0x00});
  ASSERT_EQ(std::fclose(f), 0);
}

struct LargeCase {
  const char* name;
  int k;
  uint32_t m;
  Log progress;  // the progress lines, in order
};

void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

// Text event j lies just before j/k of the track, so the percentages are
// those of j/k rounded down, a little less where j/k is whole.
const LargeCase largecases[] = {
    {"EightKilobytes", 4, 2000,
     {"progress 24", "progress 49", "progress 74", "progress 99", "progress 100"}},
    {"FortyEightMegabytes", 4, 12000000,
     {"progress 24", "progress 49", "progress 74", "progress 99", "progress 100"}},
    {"OneGigabyte", 4, 268000000,
     {"progress 24", "progress 49", "progress 74", "progress 99", "progress 100"}},
    {"JustUnderTwoGibibytes", 8, 268435000,
     {"progress 12", "progress 24", "progress 37", "progress 49", "progress 62", "progress 74",
      "progress 87", "progress 99", "progress 100"}},
};

class MergedLargeTrack : public ::testing::TestWithParam<LargeCase> {};

TEST_P(MergedLargeTrack, ProgressIsTheShareOfTheTrackPassed) {
  const LargeCase& c = GetParam();
  TempDir dir;
  std::string path = dir.path("large.mid");
  writesparse(path, c.k, c.m);
  Recording<SmfMergedReader> r;
  r.logtime = false;
  r.open(path.c_str(), nullptr, 0);
  ASSERT_EQ(r.readfile(), 1);
  EXPECT_EQ(r.longestlength_, static_cast<uint32_t>(c.k) * (c.m + 7) + 7);
  Log progress, events;
  for (const std::string& line : r.log) {
    if (line.rfind("progress", 0) == 0) progress.push_back(line);
    else if (line.rfind("filemeta", 0) == 0 || line.rfind("program", 0) == 0) events.push_back(line);
  }
  EXPECT_EQ(progress, c.progress);
  ASSERT_EQ(events.size(), static_cast<size_t>(c.k) + 1);
  EXPECT_EQ(events.front(), "filemeta 01 file 29 " + std::to_string(c.m));
  EXPECT_EQ(events.back(), "program 0 5");
}

INSTANTIATE_TEST_SUITE_P(Sizes, MergedLargeTrack, ::testing::ValuesIn(largecases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
