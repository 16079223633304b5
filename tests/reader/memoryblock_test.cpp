// A reader over a memory block: the block is one window of at most 65535
// bytes, so an event whose data cross that point cannot be had, however
// long the block. Such an event ends the reading as a file cut there does;
// no callback is handed a null pointer with a length.
#include <gtest/gtest.h>

#include <ostream>

#include "fuzzinput.h"
#include "readerfixture.h"

namespace {

Bytes varlen(uint32_t v) {
  Bytes out{static_cast<uint8_t>(v & 0x7F)};
  while (v >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
  return out;
}

Bytes metaevent(uint8_t type, size_t length) {
  return unhex("00 FF") + Bytes{type} + varlen(static_cast<uint32_t>(length)) + Bytes(length, 0x41);
}

// Logs every callback but keeps the long payloads out of the log: a line
// says whether data came with the length.
class BlockReader : public RecordingReader {
public:
  void meta(int16_t type, int16_t length, const uint8_t* data) override {
    add("meta " + hex2(type) + given(length, data));
  }
  void text(int16_t type, int16_t length, const char*, const uint8_t* data) override {
    add("text " + hex2(type) + given(length, data));
  }

private:
  static std::string given(int16_t length, const uint8_t* data) {
    return " " + std::to_string(static_cast<uint16_t>(length)) + (data != nullptr ? " data" : " null");
  }
};

struct BlockCase {
  const char* name;
  uint8_t type;  // of the event that crosses byte 65535
  uint16_t options;
  Log tail;  // the log after the first meta event's line
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class MemoryBlock : public ::testing::TestWithParam<BlockCase> {};

// Track data from 22 on: a meta event of 65000 bytes (data 28..65027), then
// at 65028 a second one of 1000 bytes whose data (65033..66032) cross the
// end of the block's window; the block holds all of them and an end of track.
// A block has no file for readheader, so the track is found by seektrack.
TEST_P(MemoryBlock, EventAcrossTheWindowsEndStopsWithoutCallback) {
  const BlockCase& c = GetParam();
  Bytes file = mthd(0, 1) + mtrk(metaevent(0x7F, 65000) + metaevent(c.type, 1000) + unhex("00 FF 2F 00"));
  ASSERT_GT(file.size(), 66032u);
  BlockReader reader;
  attachmemory(reader, file.data(), file.size());
  reader.options_ = c.options;
  reader.logprogress = false;
  ASSERT_EQ(reader.seektrack(1), 14);
  EXPECT_EQ(reader.readtrack(1), 0);
  Log expected = {"track 1 " + std::to_string(file.size() - 22) + " -1", "time 0",
                  "meta 7F 65000 data"};
  expected.insert(expected.end(), c.tail.begin(), c.tail.end());
  EXPECT_EQ(reader.log, expected);
  reader.close();
}

INSTANTIATE_TEST_SUITE_P(
    Reader, MemoryBlock,
    ::testing::Values(BlockCase{"text", 0x01, 0, {"time 0", "error unexpected end of file"}},
                      BlockCase{"other_meta", 0x7E, 0, {"time 0", "error unexpected end of file"}},
                      BlockCase{"plain_meta", 0x01, SmfReader::plainmeta, {"time 0", "error unexpected end of file"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
