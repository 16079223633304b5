// Files beyond what 32-bit positions reach are refused before the header
// is read; one of exactly the largest size is read as any other. The files
// are sparse: a small MIDI file at the start, the rest a hole.
#include <gtest/gtest.h>

#include <notaflux/smfmergedreader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>

#include "readerfixture.h"

namespace {

// The file of bytes followed by a hole up to size bytes; false when the
// file system cannot make it without storing the hole.
bool sparsefile(const std::string& path, const Bytes& bytes, off_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool made = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0 &&
              ftruncate(fileno(f), size) == 0;
  struct stat st;
  made = made && fstat(fileno(f), &st) == 0 && st.st_size == size && st.st_blocks * 512 < (1 << 20);
  std::fclose(f);
  if (!made) std::remove(path.c_str());
  return made;
}

// "MThd", format 0, one track of an end of track.
const Bytes smallfile = mthd(0, 1) + mtrk(unhex("00 FF 2F 00"));

enum class Opened { byname, wholebyname, givenfile, merged };

struct LargeCase {
  const char* name;
  Opened how;
};
void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

// What a reading of the file logs, opened as the case says, with what
// readfile returned as the last line.
Log readlarge(const std::string& path, Opened how) {
  Log log;
  if (how == Opened::merged) {
    Recording<SmfMergedReader> reader;  // its open reads the header: called here, with the overrides in place
    reader.logprogress = false;
    reader.open(path.c_str(), nullptr, 0);
    int result = reader.readfile();
    log = reader.log;
    log.push_back("readfile " + std::to_string(result));
    return log;
  }
  std::FILE* given = how == Opened::givenfile ? std::fopen(path.c_str(), "rb") : nullptr;
  {
    RecordingReader reader(how == Opened::givenfile ? nullptr : path.c_str(), given,
                           how == Opened::wholebyname ? SmfStream::readwhole : SmfStream::readwindow);
    reader.logprogress = false;
    int result = reader.readfile();
    log = reader.log;
    log.push_back("readfile " + std::to_string(result));
  }
  if (given != nullptr) std::fclose(given);
  return log;
}

class HugeFile : public ::testing::TestWithParam<LargeCase> {};

TEST_P(HugeFile, BeyondThePositionsIsRefusedAtTheHeader) {
  TempDir dir;
  std::string path = dir.path("3gib.mid");
  if (!sparsefile(path, smallfile, off_t{3} << 30)) GTEST_SKIP() << "no sparse file of 3 GiB here";
  EXPECT_EQ(readlarge(path, GetParam().how), (Log{"error file too large", "readfile 0"}));
}

// 2^31 - 1 bytes: every position of the file is still a 32-bit one.
TEST_P(HugeFile, LargestPositionIsReadAsAnyOther) {
  TempDir dir;
  std::string path = dir.path("2gib.mid");
  if (!sparsefile(path, smallfile, off_t{INT32_MAX})) GTEST_SKIP() << "no sparse file of 2 GiB here";
  Log log = readlarge(path, GetParam().how);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "header 0 1 96");
  EXPECT_EQ(log.back(), "readfile 1");
}

INSTANTIATE_TEST_SUITE_P(Reader, HugeFile,
                         ::testing::Values(LargeCase{"by_name", Opened::byname},
                                           LargeCase{"held_whole_by_name", Opened::wholebyname},
                                           LargeCase{"given_file", Opened::givenfile},
                                           LargeCase{"merged", Opened::merged}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
