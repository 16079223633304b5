// Events held in memory or left in the file: the room is what one window
// gives from the data's first byte, and the comparison differs by kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "readerfixture.h"

namespace {

Bytes varlen(uint32_t v) {
  Bytes out{static_cast<uint8_t>(v & 0x7F)};
  while (v >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
  return out;
}

Bytes filler(size_t n) {
  Bytes out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(i % 0x70));
  return out;
}

// Delta 0, F0, length field, length - 1 data bytes and F7; then an end of
// track, so that the file goes on behind the message.
Bytes sysexfile(uint32_t length) {
  Bytes body = unhex("00 F0") + varlen(length) + filler(length - 1) + unhex("F7 00 FF 2F 00");
  return mthd(0, 1) + mtrk(body);
}
Bytes metafile(uint8_t type, uint32_t length) {
  Bytes body = unhex("00 FF") + Bytes{type} + varlen(length) + filler(length) + unhex("00 FF 2F 00");
  return mthd(0, 1) + mtrk(body);
}

struct RoomCase {
  const char* name;
  Bytes file;
  uint16_t options;
  int16_t mode;
  std::string line;  // the event's callback
};
void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

class Room : public ::testing::TestWithParam<RoomCase> {};

TEST_P(Room, DecidesMemoryOrFile) {
  const RoomCase& c = GetParam();
  ReadOptions how;
  how.options = c.options;
  how.mode = c.mode;
  how.logtime = false;
  how.logprogress = false;
  Reading r = readbytes(c.file, how);
  ASSERT_EQ(r.result, 1);
  ASSERT_EQ(r.log.size(), 6u);  // header, track, the event, endoftrack, endtrack, endfile
  EXPECT_EQ(r.log[2], c.line);
}

// Positions: the track's data begin at 22; a sysex's data after "00 F0" and
// a two-byte length at 26; a meta event's type at 24 and its data after a
// two-byte length at 27.
std::string inmemory(const char* head, size_t n, const Bytes& data) {
  return std::string(head) + " " + std::to_string(n) + " " + hex(data);
}

const uint16_t raw = SmfReader::rawsystem;

INSTANTIATE_TEST_SUITE_P(Window1024, Room, ::testing::Values(
    RoomCase{"sysex_one_below_the_room", sysexfile(1023), 0, 0,
             inmemory("sysex", 1023, filler(1022) + unhex("F7"))},
    RoomCase{"sysex_equal_to_the_room_goes_to_the_file", sysexfile(1024), 0, 0, "filesysex file 26 1024"},
    RoomCase{"raw_sysex_equal_to_the_room", sysexfile(1024), raw, 0, "fileevent F0 file 26 1024"},
    RoomCase{"meta_equal_to_the_room_is_decoded", metafile(0x01, 1024), 0, 0,
             "text 01 1024 text " + hex(filler(1024))},
    RoomCase{"meta_one_above_the_room", metafile(0x01, 1025), 0, 0, "filemeta 01 file 27 1025"},
    RoomCase{"plainmeta_one_below_the_room", metafile(0x01, 1023), SmfReader::plainmeta, 0,
             inmemory("meta 01", 1023, filler(1023))},
    RoomCase{"plainmeta_equal_to_the_room_goes_to_the_file", metafile(0x01, 1024), SmfReader::plainmeta, 0,
             "filemeta 01 file 27 1024"},
    // The raw form spans type, length field and data: 1 + 2 + 1021 = 1024.
    RoomCase{"raw_meta_whole_length_equal_to_the_room", metafile(0x01, 1021), raw, 0,
             inmemory("event FF", 1024, unhex("01 87 7D") + filler(1021))},
    RoomCase{"raw_meta_whole_length_above_the_room", metafile(0x01, 1022), raw, 0, "fileevent FF file 24 1025"},
    RoomCase{"lyric_of_3000_bytes", metafile(0x05, 3000), 0, 0, "filemeta 05 file 27 3000"},
    // Held whole in memory, the room is the rest of the file.
    RoomCase{"lyric_of_3000_bytes_held_whole", metafile(0x05, 3000), 0, 1, "text 05 3000 lyric " + hex(filler(3000))},
    RoomCase{"sysex_of_3000_bytes_held_whole", sysexfile(3000), 0, 1,
             inmemory("sysex", 3000, filler(2999) + unhex("F7"))}),
    [](const auto& info) { return std::string(info.param.name); });

// What is left in the file can be read from it by the callback.
class FileReading : public RecordingReader {
public:
  using RecordingReader::RecordingReader;
  Bytes got;
  void filemeta(int16_t, FILE* file, int32_t pos, int32_t length) override {
    long keep = std::ftell(file);
    got.resize(static_cast<size_t>(length));
    std::fseek(file, pos, SEEK_SET);
    got.resize(std::fread(got.data(), 1, got.size(), file));
    std::fseek(file, keep, SEEK_SET);
  }
};

TEST(RoomFile, CallbackReadsTheDesignatedBytes) {
  TempDir dir;
  std::string path = dir.file("lyric.mid", metafile(0x05, 3000));
  FileReading reader(path.c_str());
  EXPECT_EQ(reader.readfile(), 1);
  EXPECT_EQ(reader.got, filler(3000));
  EXPECT_EQ(reader.log.back(), "endfile");
}

// A message that ends the file leaves no room behind it, even when the
// whole file is in memory.
TEST(RoomFile, SysexEndingTheFileGoesToTheFile) {
  Reading r = readbytes(onetrack("00 F0 05 7E 7F 09 01 F7"), ReadOptions{0, 1, false, false});
  EXPECT_EQ(r.log, (Log{"header 0 1 96", "track 1 8 -1", "filesysex file 25 5", "endtrack 1", "endfile"}));
}

}  // namespace
