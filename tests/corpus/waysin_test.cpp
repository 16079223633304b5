// The reader's other ways in (bytes in memory, a path of any kind, a
// stream that cannot seek) deliver exactly the callbacks that reading the
// same bytes from a file gives, over the whole corpus and in both modes,
// for the plain and the merged reader; and a path that cannot be read says
// why.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <notaflux/smfmergedreader.h>

#include "recording.h"
#include "sampling.h"
#include "tempfile.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> corpusfiles() {
  std::vector<fs::path> found;
  std::error_code failed;
  for (fs::recursive_directory_iterator it(NOTAFLUX_CORPUS_DIR, failed), end; !failed && it != end;
       it.increment(failed))
    if (it->is_regular_file() && it->path().filename() != "README.md") found.push_back(it->path());
  std::sort(found.begin(), found.end());
  return found;
}

enum class Way { file, memory, fifo };

// The log of a whole read, the way in and readfile's result included. The
// merged reader is constructed detached, so that its header callback is
// logged in every way.
template <class Reader>
std::vector<std::string> readlog(const fs::path& path, const Bytes& bytes, Way way, int16_t mode) {
  Recording<Reader> reader;
  int opened = 0;
  std::thread writer;
  std::string fifo;
  if (way == Way::file) {
    opened = reader.openpath(path.c_str(), mode);
  } else if (way == Way::memory) {
    opened = reader.openmemory(bytes.data(), bytes.size(), mode);
  } else {
    fifo = (fs::temp_directory_path() / ("notaflux-waysin-" + std::to_string(getpid()))).string();
    mkfifo(fifo.c_str(), 0600);
    writer = std::thread([&] {
      std::ofstream out(fifo, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    });
    opened = reader.openpath(fifo.c_str(), mode);
    writer.join();
    unlink(fifo.c_str());
  }
  int result = reader.readfile();
  reader.log.push_back("open " + std::to_string(opened) + " readfile " + std::to_string(result));
  return reader.log;
}

template <class Reader>
void expectsameways(bool withfifo) {
  std::vector<fs::path> files = corpusfiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << NOTAFLUX_CORPUS_DIR;
  size_t n = 0;
  for (const fs::path& path : sampled(files)) {
    Bytes bytes = readfilebytes(path.string());
    bool fifo = withfifo && n++ % 16 == 0;  // a FIFO costs a thread: every 16th file
    for (int16_t mode : {SmfStream::readwindow, SmfStream::readwhole}) {
      std::vector<std::string> expected = readlog<Reader>(path, bytes, Way::file, mode);
      EXPECT_EQ(readlog<Reader>(path, bytes, Way::memory, mode), expected) << path << " memory, mode " << mode;
      if (fifo) {
        EXPECT_EQ(readlog<Reader>(path, bytes, Way::fifo, mode), expected) << path << " fifo, mode " << mode;
      }
    }
  }
}

TEST(WaysIn, PlainReaderReadsTheSameFromMemoryAndFifos) { expectsameways<SmfReader>(true); }

TEST(WaysIn, MergedReaderReadsTheSameFromMemoryAndFifos) { expectsameways<SmfMergedReader>(true); }

// A file over the memory stream's 65535-byte window reads whole.
TEST(WaysIn, MemoryOfAnySize) {
  Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
  Bytes events;
  for (int i = 0; i < 40000; ++i) events.insert(events.end(), {0, 0x90, 60, 100, 0, 0x80, 60, 0});
  events = events + Bytes{0, 0xFF, 0x2F, 0};
  uint32_t n = static_cast<uint32_t>(events.size());
  file = file + Bytes{static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                      static_cast<uint8_t>(n)} + events;
  RecordingReader reader;
  reader.logtime = false;
  reader.logprogress = false;
  ASSERT_EQ(reader.openmemory(file.data(), file.size()), 1);
  EXPECT_EQ(reader.readfile(), 1);
  EXPECT_EQ(std::count(reader.log.begin(), reader.log.end(), "noteoff 0 60 0"), 40000);
}

TEST(WaysIn, PathsThatCannotBeReadSayWhy) {
  TempDir dir;
  struct {
    std::string path;
    std::string error;
  } cases[] = {
      {dir.path("missing.mid"), "error cannot open " + dir.path("missing.mid") + ": No such file or directory"},
      {dir.dir(), "error cannot open " + dir.dir() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    RecordingReader reader;
    EXPECT_EQ(reader.openpath(c.path.c_str()), 0);
    EXPECT_EQ(reader.readfile(), 0);
    EXPECT_EQ(reader.log, std::vector<std::string>{c.error});
  }
}

}  // namespace
