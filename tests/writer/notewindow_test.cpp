// Note events across many windows and around writes that move the window:
// every byte must be what the encoding rules give, whichever way the writer
// takes to store it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <notaflux/smfwriter.h>

#include "hex.h"
#include "tempfile.h"
#include "writercapture.h"

namespace {

struct Note {
  uint32_t delta;
  bool on;
  int16_t channel;
  int16_t note;
  int16_t velocity;
};

// Deltas of one to four bytes, both kinds of note-off, channel changes:
// enough events to cross the 1024-byte window many times.
std::vector<Note> notes() {
  std::vector<Note> out;
  for (int i = 0; i < 3000; ++i) {
    const uint32_t deltas[] = {0, 5, 127, 128, 300, 16383, 16384, 0x1FFFFF, 0x200000};
    const int16_t channel = static_cast<int16_t>(i % 97 < 80 ? 0 : i % 16);
    out.push_back(Note{deltas[i % 9 == 0 ? i / 9 % 9 : 0] + static_cast<uint32_t>(i % 3), i % 2 == 0, channel,
                       static_cast<int16_t>(40 + i % 50), static_cast<int16_t>(i % 2 == 0 || i % 5 == 0 ? 0 : 64)});
  }
  return out;
}

void putvarlen(Bytes& out, uint32_t value) {
  Bytes groups{static_cast<uint8_t>(value & 0x7F)};
  while ((value >>= 7) != 0) groups.insert(groups.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
  out.insert(out.end(), groups.begin(), groups.end());
}

// The same events encoded by the rules alone.
Bytes encoded(const std::vector<Note>& events, bool runningstatus) {
  Bytes out;
  int last = -1;
  for (const Note& n : events) {
    const bool afternoteon = last >= 0x90 && last <= 0x9F;
    const int status = (n.on || (n.velocity == 0 && afternoteon) ? 0x90 : 0x80) + n.channel;
    putvarlen(out, n.delta);
    if (!runningstatus || status != last) out.push_back(static_cast<uint8_t>(status));
    last = status;
    out.push_back(static_cast<uint8_t>(n.note));
    out.push_back(static_cast<uint8_t>(n.velocity));
  }
  return out;
}

void play(SmfWriter& w, const std::vector<Note>& events) {
  for (const Note& n : events) {
    w.time(n.delta);
    if (n.on) w.noteon(n.channel, n.note, n.velocity);
    else w.noteoff(n.channel, n.note, n.velocity);
  }
}

class NoteWindows : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override { saved_ = userunningstatus; }
  void TearDown() override { userunningstatus = saved_; }

private:
  int16_t saved_ = 1;
};

TEST_P(NoteWindows, LongRunMatchesTheRules) {
  userunningstatus = GetParam() ? 1 : 0;
  const std::vector<Note> events = notes();
  std::vector<std::string> log;
  const Bytes bytes = trackevents([&](CapturingWriter& w) { play(w, events); }, &log);
  ASSERT_GT(bytes.size(), 8u * 1024);
  EXPECT_EQ(hex(bytes), hex(encoded(events, GetParam())));
  EXPECT_TRUE(log.empty());
}

INSTANTIATE_TEST_SUITE_P(Writer, NoteWindows, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "running_status" : "every_status"); });

// A patch a few hundred bytes back moves the window there, into the window
// before the current one; notes written at the end afterwards must land at
// the end and leave the patch alone.
TEST(NoteWindow, NotesAfterAPatchGoToTheEnd) {
  const std::vector<Note> first(400, Note{0, true, 0, 60, 100});  // 1201 bytes
  size_t at = 0;
  const Bytes bytes = trackevents([&](CapturingWriter& w) {
    const int32_t start = w.getpos();
    play(w, first);
    const int32_t end = w.getpos();
    w.setpos(end - 300);
    w.putbyte(0x05);
    w.setpos(end);
    w.noteon(0, 61, 100);
    w.noteoff(0, 61, 0);
    at = static_cast<size_t>(end - 300 - start);
  });
  Bytes expected = encoded(first, true) + unhex("00 3D 64 | 00 3D 00");
  expected[at] = 0x05;
  EXPECT_EQ(hex(bytes), hex(expected));
}

// Notes written back at the start, once the window has moved there, join
// that window and overwrite the data without shortening it.
TEST(NoteWindow, NotesInsideTheDataOverwriteInPlace) {
  const std::vector<Note> first(400, Note{0, true, 0, 60, 100});
  int32_t length = 0;
  const Bytes bytes = trackevents([&](CapturingWriter& w) {
    const int32_t start = w.getpos();
    play(w, first);
    length = w.midilength();
    w.setpos(start);
    w.noteon(1, 70, 1);  // 00 91 46 01 over 00 90 3C 64
    w.noteon(1, 71, 2);  // 00 47 02 over 00 3C 64, in the moved window
    EXPECT_EQ(w.midilength(), length);
    w.setpos(w.midilength());
  });
  const Bytes original = encoded(first, true);
  EXPECT_EQ(hex(bytes), hex(unhex("00 91 46 01 | 00 47 02") + Bytes(original.begin() + 7, original.end())));
}

// After finish the window is gone: a note has nowhere to go, even where
// the empty data would let it append.
TEST(NoteWindow, NoteAfterFinishWritesNothing) {
  TempDir dir;
  const std::string path = dir.path("out.mid");
  CapturingWriter w(path.c_str());
  w.finish();
  w.noteon(0, 60, 100);
  EXPECT_EQ(w.midilength(), 0);
  EXPECT_EQ(w.getpos(), 0);
}

}  // namespace
