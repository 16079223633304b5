// The byte readers: values, what a failed read reports, in which order,
// and what it leaves behind.
#include <gtest/gtest.h>

#include "readerfixture.h"

namespace {

// A reader over the given bytes (not a MIDI file: the byte readers do not care).
struct Over {
  // Must stay before reader: members are initialised in this order, and the file has to exist in
  // the folder before the reader is given its path. Destruction runs the other way, so the reader
  // goes first.
  TempDir dir;
  RecordingReader reader;
  explicit Over(const Bytes& bytes, int16_t mode = 0)
      : reader(dir.file("bytes.bin", bytes).c_str(), nullptr, mode) {}
};

TEST(ByteReaders, ReadBigEndianValues) {
  Over over(unhex("12 34 56 78 9A BC DE F0 01 02 03"));
  SmfReader& r = over.reader;
  EXPECT_EQ(r.readbyte(), 0x12);
  EXPECT_EQ(r.readshort(), 0x3456);
  EXPECT_EQ(r.readtriple(), 0x789ABCu);
  EXPECT_EQ(r.readlong(), 0xDEF00102u);
  // One, two, three and four bytes were read, 10 of the 11 given.
  EXPECT_EQ(r.readpos_, 10);
  EXPECT_TRUE(over.reader.log.empty());
}

TEST(ByteReaders, VariableLengthNumbers) {
  struct Case {
    const char* bytes;
    uint32_t value;
    uint8_t size;
  } cases[] = {
      {"00", 0, 1},
      {"7F", 127, 1},
      {"81 00", 128, 2},
      {"FF 7F", 16383, 2},
      {"88 80 80 00", 0x1000000, 4},
      {"FF FF FF 7F", 0x0FFFFFFF, 4},
      {"FF FF FF FF 7F", 0x0FFFFFFF, 4},  // the fourth byte ends it, whatever its top bit
  };
  for (const Case& c : cases) {
    // A fresh reader for each case, so that position and stop flag start anew. The value is built
    // from seven bits a byte: 88 80 80 00 is 8 << 21 = 0x1000000.
    Over over(unhex(c.bytes));
    EXPECT_EQ(over.reader.readvarlen(), c.value) << c.bytes;
    EXPECT_EQ(over.reader.varlensize_, c.size) << c.bytes;
    EXPECT_EQ(over.reader.readpos_, c.size) << c.bytes;
    EXPECT_EQ(over.reader.stopped_, 0) << c.bytes;
  }
}

TEST(ByteReaders, EndOfDataStopsTheReading) {
  Over over(unhex("01 02 03"));
  SmfReader& r = over.reader;
  r.seek(2);
  // One byte is left and four are asked for. The read yields 0 and leaves the position alone
  // instead of taking the byte that is there.
  EXPECT_EQ(r.readlong(), 0u);
  EXPECT_EQ(r.readpos_, 2);
  EXPECT_EQ(r.trackdone_, 1);
  EXPECT_EQ(r.stopped_, 1);
  EXPECT_EQ(over.reader.log, Log{"error unexpected end of file"});
}

TEST(ByteReaders, EndOfDataInsideAVariableLengthNumberIsReportedTwice) {
  // The top bit of 81 promises another byte, and there is none. The result is 0, not the 1
  // gathered so far.
  Over over(unhex("81"));
  EXPECT_EQ(over.reader.readvarlen(), 0u);
  EXPECT_EQ(over.reader.stopped_, 1);
  EXPECT_EQ(over.reader.log, (Log{"error unexpected end of file", "error unexpected end of file"}));
}

TEST(ByteReaders, FailuresReportInOrder) {
  {
    Over over(unhex("01 02 03"));
    over.reader.bufsize_ = 0;  // no buffer at all
    // The request also exceeds the three bytes of data, so the single log line shows that the
    // missing buffer is reported ahead of the end of the file.
    EXPECT_EQ(over.reader.readbytes(2000), nullptr);
    EXPECT_EQ(over.reader.log, Log{"error out of memory"});
  }
  {
    // Enough data for the request below, so only the window size can refuse it. That is a warning,
    // and reading is not stopped.
    Over over(Bytes(3000, 0));
    EXPECT_EQ(over.reader.readbytes(1025), nullptr);  // more than the 1024-byte window
    EXPECT_EQ(over.reader.readpos_, 0);
    EXPECT_EQ(over.reader.stopped_, 0);
    EXPECT_EQ(over.reader.log, Log{"warning midi event larger than internal bufsize ignored"});
  }
  {
    Over over(unhex("01 02 03"));
    over.reader.seek(10);
    EXPECT_EQ(over.reader.readbytes(0), nullptr);  // nothing asked, nothing reported
    EXPECT_TRUE(over.reader.log.empty());
    EXPECT_EQ(over.reader.stopped_, 0);
  }
}

TEST(ByteReaders, SkipAndSeekStayInsideTheData) {
  Over over(unhex("01 02 03 04"));
  SmfReader& r = over.reader;
  EXPECT_EQ(r.skip(-1), 0);
  EXPECT_EQ(r.skip(5), 0);
  EXPECT_EQ(r.skip(INT32_MAX), 0);
  EXPECT_EQ(r.readpos_, 0);
  EXPECT_EQ(r.skip(4), 1);
  EXPECT_EQ(r.readpos_, 4);
  r.seek(-1);
  EXPECT_EQ(r.readpos_, 4);
  r.seek(1);
  // From position 1 the sum 1 + INT32_MAX does not fit in an int32_t, so the bounds test has to
  // work without it.
  EXPECT_EQ(r.skip(INT32_MAX), 0);
  EXPECT_EQ(r.readpos_, 1);
  EXPECT_TRUE(over.reader.log.empty());
}

TEST(FindHeader, ReturnsTheTagPositionOrMinusOne) {
  struct Case {
    const char* name;
    Bytes bytes;
    int16_t mode;
    // The expected offset of the tag, or -1. In mode 0 a tag at 2041 is still found and one at
    // 2042 is not; in mode 1 one at 30000 is.
    int32_t pos;
  } cases[] = {
      {"at_0", unhex("4D 54 68 64"), 0, 0},
      {"after_junk", unhex("4D 54 68 4D 54 68 64"), 0, 3},
      {"across_a_window_end", Bytes(1022, 0) + unhex("4D 54 68 64"), 0, 1022},
      {"last_through_a_window", Bytes(2041, 0) + unhex("4D 54 68 64"), 0, 2041},
      {"beyond_a_window", Bytes(2042, 0) + unhex("4D 54 68 64"), 0, -1},
      {"held_whole", Bytes(30000, 0) + unhex("4D 54 68 64"), 1, 30000},
      {"cut", unhex("00 4D 54 68"), 1, -1},
      {"empty", Bytes{}, 0, -1},
  };
  for (const Case& c : cases) {
    Over over(c.bytes, c.mode);
    // Moves off the start first: at_0 still expects 0, so the search must not begin at the current
    // position.
    over.reader.seek(2);
    EXPECT_EQ(over.reader.findheader(), c.pos) << c.name;
    EXPECT_EQ(over.reader.readpos_, c.pos < 0 ? 0 : c.pos) << c.name;
  }
}

}  // namespace
