// SmfStream: the window over a file being read or written, and over a block
// of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <notaflux/smfstream.h>

#include "hex.h"
#include "tempfile.h"

namespace {

// Exercises SmfStream over its own files, a caller's FILE, memory blocks and a device that refuses
// data. Read tests store a pattern from counting and compare what access returns with it. Write
// tests go through put, which asks access for a range and fills it, then look at the file once the
// stream has been flushed, closed or destroyed. Several tests also read bufpos_ and buffill_
// directly, so they are tied to how windows are placed as well as to the resulting bytes.
// RecordingStream serves the tests that check which errors are reported.
Bytes counting(size_t n) {
  Bytes bytes(n);
  // The cast keeps the low eight bits: index 20 gives 261, stored as 5. Since 13 is odd, all 256
  // values occur before the pattern repeats.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  return bytes;
}

// A stream that records its error texts.
class RecordingStream : public SmfStream {
public:
  // During the base constructor the overrides below are not yet in force, so a message raised
  // while opening would not reach log.
  RecordingStream(const char* name, FILE* file, int16_t mode) : SmfStream(name, file, mode) {}
  // After this body log is destroyed and virtual calls resolve to the base class, so closing any
  // later would be too late. Tests that closed already get a second close here.
  ~RecordingStream() override { close(); }  // so that errors while closing reach the log
  void error(const char* text) override { log.push_back(std::string("error ") + text); }
  void warning(const char* text) override { log.push_back(std::string("warning ") + text); }
  std::vector<std::string> log;
};

// The size and mode are inputs; bufsize is the value expected back from the stream.
struct ReadCase {
  const char* name;
  int16_t mode;
  size_t size;
  uint16_t bufsize;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// The instantiated cases run as Stream/ReadWindow, so the plain tests named ReadWindow further
// down form a separate suite.
class ReadWindow : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadWindow, SizeAndContents) {
  const ReadCase& c = GetParam();
  TempDir dir;
  const Bytes data = counting(c.size);
  std::string path = dir.file("in.bin", data);
  SmfStream s(path.c_str(), nullptr, c.mode);
  ASSERT_NE(s.file(), nullptr);
  EXPECT_EQ(s.filename(), path.c_str());
  EXPECT_EQ(s.midilength(), static_cast<int32_t>(c.size));
  EXPECT_EQ(s.bufsize(), c.bufsize);
  // An empty file has no last byte and c.size - 1 would wrap around, so the remaining checks need
  // a filled file.
  if (c.size == 0) {
    EXPECT_EQ(s.access(0, 1), nullptr);
    EXPECT_EQ(s.available(0), 0);
    return;
  }
  // Last byte, a range spanning the first window's end, and the first byte
  // again after the window has moved.
  const int32_t last = static_cast<int32_t>(c.size - 1);
  const uint8_t* p = s.access(last, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, data[last]);
  // Bytes 1020 to 1027 lie four on each side of offset 1024, yet must come back as one contiguous
  // range.
  p = s.access(1020, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(0, std::memcmp(p, &data[1020], 8));
  p = s.access(0, 4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(0, std::memcmp(p, &data[0], 4));
  // Two bytes from the last position end one past the file; the request fails as a whole instead
  // of being shortened.
  EXPECT_EQ(s.access(last, 2), nullptr);
  EXPECT_EQ(s.available(last), 1);
}

// In mode 1 the buffer matches the file at 32767 bytes, but one byte more, or an empty file, gives
// the 1024-byte window of mode 0.
INSTANTIATE_TEST_SUITE_P(Stream, ReadWindow,
                         ::testing::Values(ReadCase{"window_32767", 0, 32767, 1024},
                                           ReadCase{"window_32768", 0, 32768, 1024},
                                           ReadCase{"window_empty", 0, 0, 1024},
                                           ReadCase{"whole_32767", 1, 32767, 32767},
                                           ReadCase{"whole_32768", 1, 32768, 1024},
                                           ReadCase{"whole_empty", 1, 0, 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadWindow, WholeFileIsLoadedAtOpen) {
  TempDir dir;
  const Bytes data = counting(5000);
  std::string path = dir.file("in.bin", data);
  SmfStream s(path.c_str(), nullptr, SmfStream::readwhole);
  EXPECT_EQ(s.bufpos_, 0);
  EXPECT_EQ(s.buffill_, 5000);
  writefilebytes(path, Bytes(5000, 0));  // the file no longer matters
  // The pattern holds 103 at offset 4990, so a fresh read from the zeroed file would fail the
  // comparison.
  const uint8_t* p = s.access(4990, 10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(0, std::memcmp(p, &data[4990], 10));
}

TEST(ReadWindow, TenByteFile) {
  TempDir dir;
  std::string path = dir.file("in.bin", unhex("00 01 02 03 04 05 06 07 08 09"));
  SmfStream s(path.c_str(), nullptr, SmfStream::readwindow);
  EXPECT_EQ(s.bufsize(), 1024);
  // For a reader the answer is bounded by the file length, 10, and not by the 1024-byte buffer.
  EXPECT_EQ(s.available(0), 10);
  EXPECT_EQ(s.available(10), 0);
  const uint8_t* p = s.access(8, 2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(hex(p, 2), "08 09");
  EXPECT_EQ(s.access(9, 2), nullptr);
  EXPECT_EQ(s.flush(), 0);  // not writing
}

TEST(ReadWindow, CallersFileReadFromStartAndLeftOpen) {
  TempDir dir;
  std::string path = dir.file("in.bin", unhex("41 42 43 44"));
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Moves the caller's position off the start, so the stream has to address the file from offset 0
  // by itself.
  ASSERT_EQ(std::fseek(file, 3, SEEK_SET), 0);
  {
    SmfStream s(nullptr, file, SmfStream::readwindow);
    EXPECT_EQ(s.midilength(), 4);
    const uint8_t* p = s.access(0, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(hex(p, 2), "41 42");
    s.close();
    EXPECT_EQ(s.file(), file);  // still attached, still open
  }
  EXPECT_EQ(std::fseek(file, 0, SEEK_SET), 0);
  EXPECT_EQ(std::fgetc(file), 0x41);
  std::fclose(file);
}

TEST(ReadWindow, MissingFile) {
  TempDir dir;
  std::string path = dir.path("missing.bin");
  SmfStream s(path.c_str(), nullptr, SmfStream::readwindow);
  EXPECT_EQ(s.file(), nullptr);
  EXPECT_EQ(s.midilength(), 0);
  // The 16-byte buffer exists even without a file, but here access still fails, unlike in a write
  // stream without a file.
  EXPECT_EQ(s.bufsize(), 16);
  EXPECT_EQ(s.access(0, 1), nullptr);
  EXPECT_EQ(s.open(path.c_str(), nullptr, SmfStream::readwindow), 0);
}

// Fills n bytes at pos through the stream with the value.
bool put(SmfStream& s, int32_t pos, uint16_t n, uint8_t value) {
  // On a write stream access also extends the length, so the bytes count as written before memset
  // fills them. The pointer is used at once because a later access may move the window.
  uint8_t* p = s.access(pos, n);
  if (p == nullptr) return false;
  std::memset(p, value, n);
  return true;
}

TEST(WriteWindow, ExtendOverwriteAndRefuseAGap) {
  TempDir dir;
  std::string path = dir.path("out.bin");
  {
    SmfStream s(path.c_str(), nullptr, SmfStream::writefile);
    ASSERT_NE(s.file(), nullptr);
    EXPECT_EQ(s.bufsize(), 1024);
    EXPECT_EQ(s.midilength(), 0);
    EXPECT_TRUE(put(s, 0, 4, 0x11));
    EXPECT_TRUE(put(s, 4, 2, 0x22));
    EXPECT_EQ(s.buffill_, 6);
    EXPECT_EQ(s.midilength(), 6);
    EXPECT_TRUE(put(s, 2, 2, 0x33));  // inside the window
    EXPECT_EQ(s.buffill_, 6);
    EXPECT_FALSE(put(s, 7, 1, 0x44));  // would leave a gap
    // For a writer this tells how much one access could take: a whole window at the end of the
    // data, position 6, and nothing past it.
    EXPECT_EQ(s.available(7), 0);
    EXPECT_EQ(s.available(6), 1024);
    EXPECT_TRUE(put(s, 6, 1, 0x55));
    EXPECT_EQ(s.midilength(), 7);
    EXPECT_EQ(s.access(0, 1025), nullptr);
  }
  // Read only after the block, since the destructor sends out the window. The 0x33 pair replaced
  // the last two of four 0x11 bytes.
  EXPECT_EQ(hex(readfilebytes(path)), "11 11 33 33 22 22 55");
}

// The same windows over a file the stream opened and over a caller's file.
class WriteWindows : public ::testing::TestWithParam<bool> {};

TEST_P(WriteWindows, ReachTheFileAtTheirOffsets) {
  const bool callers = GetParam();
  TempDir dir;
  std::string path = dir.path("out.bin");
  FILE* file = callers ? std::fopen(path.c_str(), "w+b") : nullptr;
  {
    SmfStream s(callers ? nullptr : path.c_str(), file, SmfStream::writefile);
    ASSERT_NE(s.file(), nullptr);
    // Four adjoining pieces of 256 bytes fill the 1024-byte window exactly, so nothing has to move
    // yet.
    for (int32_t pos = 0; pos < 1024; pos += 256) ASSERT_TRUE(put(s, pos, 256, 0xAA));
    EXPECT_EQ(s.buffill_, 1024);
    ASSERT_TRUE(put(s, 1024, 1, 0xBB));  // does not fit: the first window goes out
    EXPECT_EQ(s.bufpos_, 1024);
    EXPECT_EQ(s.buffill_, 1);
    ASSERT_TRUE(put(s, 1025, 100, 0xCC));
    ASSERT_TRUE(put(s, 4, 4, 0xDD));  // backwards: a window of its own
    EXPECT_EQ(s.bufpos_, 4);
    EXPECT_EQ(s.buffill_, 4);
    // Going backwards does not shorten the length: 1024 + 1 + 100 is still 1125.
    EXPECT_EQ(s.midilength(), 1125);
    ASSERT_TRUE(put(s, 1000, 30, 0xEE));  // not joining the bytes at 4..7
    EXPECT_EQ(s.bufpos_, 1000);
    ASSERT_TRUE(put(s, 1030, 95, 0x99));
    for (int32_t pos = 1125; pos < 4125; pos += 200) ASSERT_TRUE(put(s, pos, 200, 0x11));
    EXPECT_EQ(s.midilength(), 4125);
  }
  // Must follow the stream's destructor, which still writes through this file, and precede the
  // read below. In the own_file case the pointer is null.
  if (file != nullptr) std::fclose(file);
  // Each window lands where it began; later windows overwrite earlier ones.
  Bytes expected = Bytes(1024, 0xAA) + Bytes{0xBB} + Bytes(100, 0xCC) + Bytes(3000, 0x11);
  std::fill(expected.begin() + 4, expected.begin() + 8, 0xDD);
  std::fill(expected.begin() + 1000, expected.begin() + 1030, 0xEE);
  // With the 0xEE bytes this covers offsets 1024 to 1124 completely, so no 0xBB or 0xCC survives
  // in the expected file.
  std::fill(expected.begin() + 1030, expected.begin() + 1125, 0x99);
  EXPECT_EQ(readfilebytes(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Stream, WriteWindows, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "callers_file" : "own_file"; });

TEST(WriteWindow, FlushWritesAndEmptiesTheWindow) {
  TempDir dir;
  std::string path = dir.path("out.bin");
  SmfStream s(path.c_str(), nullptr, SmfStream::writefile);
  ASSERT_TRUE(put(s, 0, 3, 0x7E));
  EXPECT_EQ(s.flush(), 1);
  EXPECT_EQ(s.buffill_, 0);
  // The file is read while the stream is still open, so flush must also have pushed the bytes out
  // of the C library's buffer.
  EXPECT_EQ(hex(readfilebytes(path)), "7E 7E 7E");
  EXPECT_EQ(s.flush(), 1);
  s.close();
  // A file the stream opened itself is detached by close, whereas a caller's file stays attached.
  EXPECT_EQ(s.file(), nullptr);
  EXPECT_EQ(s.access(0, 1), nullptr);
  EXPECT_EQ(s.available(0), 1024);  // answers from the length
  s.close();
}

TEST(WriteWindow, CallersFileWrittenFromStartAndLeftOpen) {
  TempDir dir;
  std::string path = dir.path("out.bin");
  FILE* file = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  std::fputs("0123456789", file);
  {
    SmfStream s(nullptr, file, SmfStream::writefile);
    // The ten characters already in the file do not count; the length covers what goes through the
    // stream.
    EXPECT_EQ(s.midilength(), 0);
    ASSERT_TRUE(put(s, 0, 2, 'x'));
    s.close();
    EXPECT_EQ(s.file(), file);
  }
  // Only the first two bytes change, because the stream overwrites from offset 0 without
  // truncating.
  EXPECT_EQ(hex(readfilebytes(path)), hex(Bytes{'x', 'x', '2', '3', '4', '5', '6', '7', '8', '9'}));
  EXPECT_EQ(std::fputc('!', file), '!');  // still open
  std::fclose(file);
}

TEST(WriteWindow, NoFileDropsWithoutAMessage) {
  TempDir dir;
  std::string path = dir.path("missing/out.bin");
  RecordingStream s(path.c_str(), nullptr, SmfStream::writefile);
  EXPECT_EQ(s.file(), nullptr);
  EXPECT_EQ(s.bufsize(), 16);
  // With no file the 16-byte buffer still accepts data, so callers see success until a request
  // exceeds it, as the 17 bytes below do.
  EXPECT_TRUE(put(s, 0, 16, 1));
  EXPECT_FALSE(put(s, 16, 17, 1));
  // Returns 0 as nothing was written, yet the window is emptied and its bytes are gone.
  EXPECT_EQ(s.flush(), 0);
  EXPECT_EQ(s.buffill_, 0);
  s.close();
  EXPECT_TRUE(s.log.empty());
}

TEST(MemoryStream, HundredBytes) {
  const Bytes data = counting(100);
  SmfStream s(data.data(), 100, 0);
  EXPECT_EQ(s.midilength(), 100);
  EXPECT_EQ(s.bufsize(), 100);
  EXPECT_EQ(s.file(), nullptr);
  const uint8_t* p = s.access(99, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, data[99]);
  // The pointer leads into the caller's block, not a copy, so the block must outlive the stream's
  // use of it.
  EXPECT_EQ(p, data.data() + 99);
  EXPECT_EQ(s.access(99, 2), nullptr);
  EXPECT_EQ(s.available(50), 50);
  EXPECT_EQ(s.flush(), 0);  // nothing can be written
}

TEST(MemoryStream, OwnedBlockIsFreedAndClosedIsEmpty) {
  uint8_t* block = static_cast<uint8_t*>(std::malloc(10));
  ASSERT_NE(block, nullptr);
  std::memset(block, 5, 10);
  // The last argument, 1, hands the block over to the stream; the other memory tests pass 0 and
  // keep theirs.
  SmfStream s(block, 10, 1);
  s.close();  // frees the block (the sanitizer build sees a leak otherwise)
  EXPECT_EQ(s.access(0, 1), nullptr);
  EXPECT_EQ(s.available(0), 10);
  // A repeated close must not free the block again.
  s.close();
}

TEST(MemoryStream, BlockSizes) {
  // A null block counts as empty whatever length is given, and a negative length is taken as 0.
  SmfStream none(nullptr, 100, 0);
  EXPECT_EQ(none.midilength(), 0);
  EXPECT_EQ(none.access(0, 1), nullptr);
  const uint8_t byte = 1;
  SmfStream negative(&byte, -5, 0);
  EXPECT_EQ(negative.midilength(), 0);
  EXPECT_EQ(negative.bufsize(), 0);
  EXPECT_EQ(negative.access(0, 1), nullptr);
  // A block beyond one window: only the first 65535 bytes are reachable.
  std::vector<uint8_t> big(65536, 9);
  SmfStream large(big.data(), 65536, 0);
  EXPECT_EQ(large.bufsize(), 65535);
  EXPECT_NE(large.access(65534, 1), nullptr);
  // Offset 65535 exists in the vector but lies one past the last reachable byte, 65534.
  EXPECT_EQ(large.access(65535, 1), nullptr);
}

TEST(EveryStream, NegativePositionFails) {
  TempDir dir;
  std::string in = dir.file("in.bin", counting(10));
  std::string out = dir.path("out.bin");
  const Bytes data = counting(10);
  SmfStream reading(in.c_str(), nullptr, SmfStream::readwindow);
  SmfStream whole(in.c_str(), nullptr, SmfStream::readwhole);
  SmfStream writing(out.c_str(), nullptr, SmfStream::writefile);
  SmfStream memory(data.data(), 10, 0);
  SmfStream detached;
  for (SmfStream* s : {&reading, &whole, &writing, &memory, &detached}) {
    EXPECT_EQ(s->access(-1, 1), nullptr);
    EXPECT_EQ(s->available(-1), 0);
    // Position plus count would overflow a signed 32-bit integer here, so the range check must
    // refuse without wrapping.
    EXPECT_EQ(s->access(INT32_MAX, 1), nullptr);
    EXPECT_EQ(s->available(INT32_MAX), 0);
  }
}

TEST(EveryStream, NewYieldsAStream) {
  SmfStream* s = new SmfStream();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->file(), nullptr);
  EXPECT_EQ(s->bufsize(), 16);
  delete s;
}

TEST(DiskFull, WindowsThatDoNotReachTheFileAreReported) {
  // On Linux /dev/full opens normally but fails writes as if the disk were full.
  RecordingStream s("/dev/full", nullptr, SmfStream::writefile);
  if (s.file() == nullptr) GTEST_SKIP() << "no /dev/full";
  ASSERT_TRUE(put(s, 0, 10, 1));
  EXPECT_EQ(s.flush(), 0);
  EXPECT_EQ(s.log, std::vector<std::string>{"error write error (maybe disk full)"});
  s.log.clear();
  // These 200 pieces keep succeeding although earlier bytes were lost: access does not report
  // write errors, only error() does.
  for (int32_t pos = 10; pos < 20000; pos += 100) ASSERT_TRUE(put(s, pos, 100, 2));
  s.close();
  EXPECT_FALSE(s.log.empty());
  // The number of messages is left open, since the C library's buffering affects when a failure
  // shows.
  for (const std::string& line : s.log) EXPECT_EQ(line, "error write error (maybe disk full)");
}

TEST(DiskFull, CloseReportsWhatTheLibraryStillHeld) {
  RecordingStream s("/dev/full", nullptr, SmfStream::writefile);
  if (s.file() == nullptr) GTEST_SKIP() << "no /dev/full";
  ASSERT_TRUE(put(s, 0, 10, 1));
  // Ten bytes fit in the C library's buffer, so the failure may first appear when the file is
  // closed. An explicit close lets the log be checked before destruction.
  s.close();
  EXPECT_EQ(s.log, std::vector<std::string>{"error write error (maybe disk full)"});
}

TEST(DiskFull, CallersFileIsFlushedAtClose) {
  FILE* file = std::fopen("/dev/full", "wb");
  if (file == nullptr) GTEST_SKIP() << "no /dev/full";
  {
    RecordingStream s(nullptr, file, SmfStream::writefile);
    ASSERT_TRUE(put(s, 0, 10, 1));
    // The stream does not close a caller's file, so without a flush here the error would surface
    // only in the fclose below, out of its sight.
    s.close();
    EXPECT_EQ(s.log, std::vector<std::string>{"error write error (maybe disk full)"});
  }
  std::fclose(file);
}

// The defaults are the one place where the library prints.
TEST(Reporting, DefaultsPrintOnStandardError) {
  SmfStream s;
  ::testing::internal::CaptureStderr();
  // A plain SmfStream is used so that the base versions run, each adding its prefix and a newline.
  s.error("missing midi header MThd");
  s.warning("wrong midi type");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "error: missing midi header MThd\nwarning: wrong midi type\n");
}

}  // namespace
