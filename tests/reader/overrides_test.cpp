// A derived class that overrides peek or readevent: the reader's short cuts
// through the window and into the parser must give way to it, for every
// byte and every event, on both sides of a window boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "readerfixture.h"

namespace {

// Serves the file's bytes with every 3C (note 60) turned into 3D (note 61).
class PatchingReader : public RecordingReader {
public:
  using RecordingReader::RecordingReader;
  const uint8_t* peek(uint16_t n) override {
    const uint8_t* p = SmfReader::peek(n);
    if (p == nullptr) return nullptr;
    std::copy(p, p + n, copy_);
    std::replace(copy_, copy_ + n, uint8_t{0x3C}, uint8_t{0x3D});
    return copy_;
  }

private:
  uint8_t copy_[65536];
};

class CountingEvents : public RecordingReader {
public:
  using RecordingReader::RecordingReader;
  int32_t readevent(int32_t end) override {
    add("readevent");
    return SmfReader::readevent(end);
  }
};

// 400 running-status note pairs (2400 bytes, three windows), then the end.
Bytes manynotes() {
  std::string events = "00 90 3C 40 00 3C 00";
  for (int i = 1; i < 400; ++i) events += " 00 3C 40 00 3C 00";
  return onetrack(events + " 00 FF 2F 00");
}

TEST(ReaderOverrides, PeekSeesEveryByteRequest) {
  TempDir dir;
  std::string path = dir.file("notes.mid", manynotes());
  PatchingReader reader(path.c_str());
  reader.logtime = false;
  reader.logprogress = false;
  ASSERT_EQ(reader.readfile(), 1);
  EXPECT_EQ(std::count(reader.log.begin(), reader.log.end(), "noteon 0 61 64"), 400);
  EXPECT_EQ(std::count(reader.log.begin(), reader.log.end(), "noteoff 0 61 0"), 400);
  EXPECT_EQ(std::count(reader.log.begin(), reader.log.end(), "noteon 0 60 64"), 0);
}

TEST(ReaderOverrides, ReadeventRunsForEveryEvent) {
  TempDir dir;
  std::string path = dir.file("notes.mid", manynotes());
  CountingEvents reader(path.c_str());
  reader.logprogress = false;
  ASSERT_EQ(reader.readfile(), 1);
  Log& log = reader.log;
  EXPECT_EQ(std::count(log.begin(), log.end(), "readevent"), 801);
  // Each event's line follows its time and readevent lines.
  auto first = std::find(log.begin(), log.end(), "time 0");
  ASSERT_NE(first, log.end());
  EXPECT_EQ(Log(first, first + 6),
            (Log{"time 0", "readevent", "noteon 0 60 64", "time 0", "readevent", "noteoff 0 60 0"}));
}

}  // namespace
