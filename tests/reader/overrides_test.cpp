// A derived class that overrides peek or readevent: the reader's short cuts
// through the window and into the parser must give way to it, for every
// byte and every event, on both sides of a window boundary. And one that
// leaves time() as it is, which the walk then does not call: the same
// callbacks and clocks as with a time() override that does nothing.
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

// Logs a few callbacks with the position and the clocks they see; time()
// overridden (doing nothing) or not, as Base says.
template <class Base>
class ClockWatcher : public Base {
public:
  using Base::Base;
  Log log;
  void noteon(int16_t c, int16_t n, int16_t v) override { add("noteon", c * 10000 + n * 100 + v); }
  void noteoff(int16_t c, int16_t n, int16_t v) override { add("noteoff", c * 10000 + n * 100 + v); }
  void tempo(int32_t t) override { add("tempo", t); }
  void largepause(int32_t d) override { add("pause", d); }
  void endtrack(int16_t n) override { add("endtrack", n); }

private:
  void add(const char* name, long value) {
    log.push_back(std::string(name) + " " + std::to_string(value) + " @" + std::to_string(this->readpos_) + " " +
                  std::to_string(this->curticks_) + " " + std::to_string(this->curmillis_) + " " +
                  std::to_string(this->millirest_));
  }
};

class EmptyTime : public SmfReader {
public:
  using SmfReader::SmfReader;
  void time(int32_t) override {}
};

TEST(ReaderOverrides, OwnTimeLeftOutChangesNothing) {
  // Notes across several windows, with tempo changes and a long pause.
  std::string events = "00 FF 51 03 07 A1 20";
  for (int i = 0; i < 300; ++i) {
    events += " 05 90 3C 40 83 60 80 3C 00";
    if (i % 50 == 0) events += " 00 FF 51 03 0" + std::to_string(3 + i / 50) + " 0F 42";
  }
  events += " 8F FF FF 7F 90 3E 40 00 FF 2F 00";
  TempDir dir;
  std::string path = dir.file("clock.mid", onetrack(events));
  for (uint16_t options : {uint16_t{0}, uint16_t{SmfReader::lateclock}, uint16_t{SmfReader::keeppauses}}) {
    ClockWatcher<SmfReader> own(path.c_str());
    ClockWatcher<EmptyTime> overridden(path.c_str());
    own.options_ = overridden.options_ = options;
    EXPECT_EQ(own.readfile(), overridden.readfile());
    EXPECT_GT(own.log.size(), 600u);
    EXPECT_EQ(own.log, overridden.log) << "options " << options;
  }
}

// Moves the reading back to where the event began, once, at note 62.
template <class Base>
class Rewinding : public ClockWatcher<Base> {
public:
  using ClockWatcher<Base>::ClockWatcher;
  void noteon(int16_t c, int16_t n, int16_t v) override {
    ClockWatcher<Base>::noteon(c, n, v);
    if (n == 62 && !rewound_) {
      rewound_ = true;
      this->readpos_ = this->eventstart_ + back_;
    }
  }
  void setback(int32_t back) { back_ = back; }

private:
  bool rewound_ = false;
  int32_t back_ = 0;
};

class ForwardedEvent : public SmfReader {
public:
  using SmfReader::SmfReader;
  int32_t readevent(int32_t end) override { return SmfReader::readevent(end); }
};

// readevent's result is the distance the reading moved: a callback that
// moves it back to the event's start or before fails the walk, also where
// the walk parses the event in line.
TEST(ReaderOverrides, CallbackMovingTheReadingBackFailsTheWalk) {
  TempDir dir;
  std::string path = dir.file("back.mid", onetrack("00 90 3C 40 00 90 3E 40 00 90 40 40 00 FF 2F 00"));
  for (int32_t back : {0, -2, 1}) {
    Rewinding<SmfReader> inline_(path.c_str());
    Rewinding<ForwardedEvent> forwarded(path.c_str());
    inline_.setback(back);
    forwarded.setback(back);
    int result = inline_.readfile();
    EXPECT_EQ(result, forwarded.readfile()) << "back " << back;
    if (back <= 0) {
      EXPECT_EQ(result, 0) << "back " << back;
    }
    EXPECT_EQ(inline_.log, forwarded.log) << "back " << back;
  }
}

}  // namespace
