// Callbacks that read elsewhere in the file during the merged walk: through
// peek, readbytes, the stream's access and the FILE itself, and one that
// closes the stream. The reader whose peek is its own takes its bytes from
// the track windows straight; one that overrides peek (calling the
// merged reader's) goes through peek for every byte. Both must hand every
// callback the file's own bytes and log the same walk.
#include <gtest/gtest.h>

#include <notaflux/smfmergedreader.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "recording.h"
#include "tempfile.h"
#include "writercapture.h"

namespace {

using Log = std::vector<std::string>;

class PeekingMerged : public SmfMergedReader {
public:
  using SmfMergedReader::SmfMergedReader;
  const uint8_t* peek(uint16_t n) override { return SmfMergedReader::peek(n); }
};

// At every few note-ons, reads n bytes at a random place in one of four
// ways, logs whether they are the file's, and puts the read position back.
template <class Base>
class Reaching : public Recording<Base> {
public:
  Bytes content;  // the file's bytes
  int closeat = 0;  // the note-on (counted from 1) that closes the stream; 0: none

  void onevent(const SmfEvent& e) override {
    Recording<Base>::onevent(e);
    if (e.kind != SmfEvent::Kind::noteon || closed_) return;
    if (++noteons_ == closeat) {
      this->close();
      closed_ = true;
      this->log.push_back("closed");
      return;
    }
    if (noteons_ % 3 == 0) reach();
  }

private:
  void reach() {
    const int32_t save = this->readpos_;
    const int way = static_cast<int>(rng_() % 4);
    const uint16_t n = static_cast<uint16_t>(1 + rng_() % 200);
    const int32_t pos = static_cast<int32_t>(rng_() % (content.size() - n));
    std::vector<uint8_t> got(n);
    bool ok = false;
    if (way == 3) {
      // the FILE moves: the reader must seek before its next read
      FILE* f = this->file();
      ok = f != nullptr && std::fseek(f, pos, SEEK_SET) == 0 && std::fread(got.data(), n, 1, f) == 1;
    } else {
      this->seek(pos);
      const uint8_t* p = way == 0 ? this->peek(n) : way == 1 ? this->readbytes(n) : this->access(pos, n);
      ok = p != nullptr;
      if (ok) got.assign(p, p + n);
    }
    ok = ok && std::equal(got.begin(), got.end(), content.begin() + pos);
    this->seek(save);
    this->log.push_back("reach " + std::to_string(way) + " " + std::to_string(pos) + " " + std::to_string(n) +
                        (ok ? " ok" : " WRONG"));
  }

  std::mt19937 rng_{7};
  int noteons_ = 0;
  bool closed_ = false;
};

// Tracks of thousands of events each, so that every track passes the end
// of several of the merged reader's 16 KB windows; with texts short and
// long (beyond the 1024-byte window: handed over as a file position).
Bytes longtracks(int ntracks, int events) {
  std::mt19937 rng(static_cast<unsigned>(ntracks));
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::string longtext(1500, 'x');
  return written([&](CapturingWriter& w) {
    w.header(1, static_cast<int16_t>(ntracks), 96);
    for (int t = 0; t < ntracks; t++) {
      w.track();
      const int16_t c = static_cast<int16_t>(t % 16);
      for (int e = 0; e < events; e++) {
        w.time(static_cast<uint32_t>(pick(0, 3)));
        switch (pick(0, 40)) {
          case 0: w.text(1, 5, "hello"); break;
          case 1:
            if (pick(0, 20) == 0) w.text(1, static_cast<uint16_t>(longtext.size()), longtext.c_str());
            else w.program(c, static_cast<int16_t>(pick(0, 127)));
            break;
          case 2: w.control(c, 7, static_cast<int16_t>(pick(0, 127))); break;
          default: w.noteon(c, static_cast<int16_t>(pick(30, 90)), static_cast<int16_t>(pick(0, 127))); break;
        }
      }
      w.endtrack();
    }
  });
}

struct ReachCase {
  const char* name;
  int ntracks;
  int events;
  int16_t mode;
  int closeat;
};

void PrintTo(const ReachCase& c, std::ostream* os) { *os << c.name; }

const ReachCase reachcases[] = {
    {"ThreeTracksWindowed", 3, 12000, SmfStream::readwindow, 0},
    // more tracks than windows: tracks share them round-robin
    {"FortyTracksWindowed", 40, 600, SmfStream::readwindow, 0},
    // too large to hold whole: the same windows
    {"ThreeTracksWhole", 3, 12000, SmfStream::readwhole, 0},
    {"SmallFileHeldWhole", 4, 200, SmfStream::readwhole, 0},
    {"ClosedMidWalk", 3, 12000, SmfStream::readwindow, 500},
};

class MergedReach : public ::testing::TestWithParam<ReachCase> {};

template <class Base>
Log walk(const std::string& path, const Bytes& bytes, const ReachCase& c, int* result) {
  Reaching<Base> r;
  r.content = bytes;
  r.closeat = c.closeat;
  r.logprogress = false;
  r.open(path.c_str(), nullptr, c.mode);
  *result = r.readfile();
  return r.log;
}

TEST_P(MergedReach, CallbacksReadTheFileAndTheWalkGoesOn) {
  const ReachCase& c = GetParam();
  TempDir dir;
  const Bytes bytes = longtracks(c.ntracks, c.events);
  const std::string path = dir.file("in.mid", bytes);
  int direct = -1, peeking = -1;
  const Log fast = walk<SmfMergedReader>(path, bytes, c, &direct);
  const Log slow = walk<PeekingMerged>(path, bytes, c, &peeking);
  EXPECT_EQ(direct, c.closeat ? 0 : 1);
  EXPECT_EQ(peeking, direct);
  int reaches = 0, wrong = 0;
  for (const std::string& line : fast) {
    if (line.rfind("reach ", 0) != 0) continue;
    ++reaches;
    if (line.find("WRONG") != std::string::npos) ++wrong;
  }
  EXPECT_GT(reaches, 50);
  EXPECT_EQ(wrong, 0);
  ASSERT_EQ(fast.size(), slow.size());
  for (size_t i = 0; i < fast.size(); i++) ASSERT_EQ(fast[i], slow[i]) << "line " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, MergedReach, ::testing::ValuesIn(reachcases),
                         [](const auto& info) { return std::string(info.param.name); });

Log mergedlog(const char* path, FILE* file, int* result) {
  Recording<SmfMergedReader> r;
  r.logprogress = false;
  r.open(path, file, SmfStream::readwindow);
  *result = r.readfile();
  return r.log;
}

// The track windows are filled by the file's descriptor where it has one;
// a FILE without one (here over memory) is read through the C library, and
// both walks are the same.
TEST(MergedWindows, AFileWithoutADescriptorWalksAsAPathDoes) {
  TempDir dir;
  Bytes bytes = longtracks(3, 12000);
  const std::string path = dir.file("in.mid", bytes);
  int bypath = -1, bymemory = -1;
  const Log expected = mergedlog(path.c_str(), nullptr, &bypath);
  FILE* memory = fmemopen(bytes.data(), bytes.size(), "rb");
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(fileno(memory), -1);
  const Log got = mergedlog(nullptr, memory, &bymemory);
  std::fclose(memory);
  EXPECT_EQ(bypath, 1);
  EXPECT_EQ(bymemory, 1);
  EXPECT_EQ(got, expected);
}

// A file cut short after it was opened, within its last track: the window
// that cannot be filled fails the walk with an error, and every event
// delivered before it is the file's own.
TEST(MergedWindows, AFileCutShortWhileReadFailsTheWalk) {
  TempDir dir;
  const Bytes bytes = longtracks(3, 12000);
  const std::string path = dir.file("in.mid", bytes);
  int whole = -1, cut = -1;
  const Log expected = mergedlog(path.c_str(), nullptr, &whole);
  Recording<SmfMergedReader> r;
  r.logprogress = false;
  r.open(path.c_str(), nullptr, SmfStream::readwindow);
  // into the last track's data, past its first window
  const Bytes tag = unhex("4D 54 72 6B");
  const auto last = std::find_end(bytes.begin(), bytes.end(), tag.begin(), tag.end());
  const off_t cutat = static_cast<off_t>(last - bytes.begin()) + 20000;
  ASSERT_LT(cutat, static_cast<off_t>(bytes.size()));
  ASSERT_EQ(truncate(path.c_str(), cutat), 0);
  cut = r.readfile();
  EXPECT_EQ(whole, 1);
  EXPECT_EQ(cut, 0);
  const auto failed = std::find(r.log.begin(), r.log.end(), "error unexpected end of file");
  ASSERT_NE(failed, r.log.end());
  const size_t delivered = static_cast<size_t>(failed - r.log.begin());
  EXPECT_GT(delivered, 1000u);
  for (size_t i = 0; i < delivered; i++) ASSERT_EQ(r.log[i], expected[i]) << "line " << i;
  for (auto line = failed; line != r.log.end(); ++line) EXPECT_EQ(line->rfind("error ", 0), 0u) << *line;
}

}  // namespace
