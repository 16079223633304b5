// System-exclusive helpers: pattern match with the device wildcard, message
// lengths in memory and in a file, the built-in messages, the version text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <notaflux/sysex.h>

#include "hex.h"
#include "tempfile.h"

namespace {

// Checks the system-exclusive helpers against tables of messages written as hex text. Each table
// test turns a row into bytes, calls one helper and compares the result, with the row's name
// traced so that a failure shows which row it was. The memory and file length helpers have
// separate tables because they treat a count of 0 and the byte after the limit differently. The
// last tests compare the built-in messages byte for byte and look for fixed parts in the version
// text.
struct MatchCase {
  const char* name;
  const uint8_t* pattern;
  const char* data;
  // Passed to sysexmatch apart from data, so a row can offer fewer bytes than it holds: the count
  // 0 row has one byte, none of which is to be compared.
  uint16_t count;
  int expected;
};

TEST(SysexMatch, ComparesUpToThePatternsEndWithADeviceWildcardInTheSecondByte) {
  // Has the leading F0 that the built-in patterns lack. The data rows for it start at 7E, so the
  // match has to skip the pattern's F0 before comparing.
  static const uint8_t gmwithstart[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  const MatchCase cases[] = {
      {"gs reset, device 10", gsresetsysex, "41 10 42 12 40 00 7F 00 41 F7", 10, 1},
      {"gs reset, device 17", gsresetsysex, "41 17 42 12 40 00 7F 00 41 F7", 10, 1},
      {"gs reset, device 1F", gsresetsysex, "41 1F 42 12 40 00 7F 00 41 F7", 10, 1},
      {"gs reset, device 20", gsresetsysex, "41 20 42 12 40 00 7F 00 41 F7", 10, 0},
      {"gs reset, device 7F", gsresetsysex, "41 7F 42 12 40 00 7F 00 41 F7", 10, 0},
      {"gs reset, device 0F", gsresetsysex, "41 0F 42 12 40 00 7F 00 41 F7", 10, 0},
      // 0x12 in the fourth byte is no device number: compared whole
      {"gs reset, wildcard only at the second byte", gsresetsysex, "41 10 42 13 40 00 7F 00 41 F7", 10, 0},
      {"gs mode off is not gs reset", gsresetsysex, "41 10 42 12 40 00 7F 7F 42 F7", 10, 0},
      {"xg on, device 13", xgonsysex, "43 13 4C 00 00 7E 00 F7", 8, 1},
      {"gm on", gmonsysex, "7E 7F 09 01 F7", 5, 1},
      // the GM pattern's second byte 7F is outside 10..1F: no wildcard
      {"gm on, device 10", gmonsysex, "7E 10 09 01 F7", 5, 0},
      {"gm on, device 70", gmonsysex, "7E 70 09 01 F7", 5, 0},
      {"gm on, other end byte", gmonsysex, "7E 7F 09 01 F6", 5, 0},
      {"longer than the pattern", gmonsysex, "7E 7F 09 01 F7 00", 6, 0},
      {"the pattern's beginning", gmonsysex, "7E 7F 09", 3, 1},
      {"count 0", gmonsysex, "00", 0, 1},
      {"pattern with its F0", gmwithstart, "7E 7F 09 01 F7", 5, 1},
      {"pattern with its F0, device 10", gmwithstart, "7E 10 09 01 F7", 5, 0},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = unhex(c.data);
    EXPECT_EQ(sysexmatch(c.pattern, data.data(), c.count), c.expected);
  }
}

struct LengthCase {
  const char* name;
  // The limit given to sysexlength; 0 means none, and the scan then relies on an F7 being there.
  uint16_t count;
  const char* data;
  int32_t expected;
};

// The result leaves out a leading F0 but includes the F7, while the limit counts the F0 too. So F0
// 7E 7F 09 01 F7 with limit 6 gives 5, and the same message cut to five bytes with limit 5 gives
// 4.
TEST(SysexLength, CountsUpToTheFirstF7WithinTheLimit) {
  // Each message is held in a buffer of exactly its size, so that a scan
  // past the limit shows under the address sanitizer.
  const LengthCase cases[] = {
      {"no limit", 0, "7E 7F 09 01 F7", 5},
      {"no limit, leading F0", 0, "F0 7E 7F 09 01 F7", 5},
      {"no limit, only the end byte", 0, "F7", 1},
      {"limit before the F7", 3, "7E 7F 09 01 F7", 3},
      {"limit covers the F7", 5, "7E 7F 09 01 F7", 5},
      {"limit beyond the F7, leading F0", 6, "F0 41 42 F7", 3},
      {"limit of the whole message with F0", 6, "F0 7E 7F 09 01 F7", 5},
      {"limit one short, leading F0", 5, "F0 7E 7F 09 01", 4},
      {"no F7 at all", 4, "41 42 43 44", 4},
      {"first F7 ends the message", 5, "41 F7 42 43 F7", 2},
      {"limit covers only the F0", 1, "F0", 0},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = unhex(c.data);
    EXPECT_EQ(sysexlength(c.count, data.data()), c.expected);
  }
}

struct FileLengthCase {
  const char* name;
  const char* file;
  // Offset in the file where the count starts, either on the F0 or on the byte behind it; the XG
  // rows expect 8 from both.
  int32_t pos;
  int32_t count;
  int32_t expected;
};

// Here a count of 0 is a real limit. When no F7 turns up, the limit itself comes back, less one
// for a leading F0, even if the file ends earlier: 100 gives 100 or 99, and 0 with F0 41 gives -1.
TEST(FileSysexLength, CountsInTheFileAndRestoresItsPosition) {
  const FileLengthCase cases[] = {
      {"xg on with F0", "00 11 F0 43 10 4C 00 00 7E 00 F7 22", 2, 100, 8},
      {"xg on without F0", "00 11 F0 43 10 4C 00 00 7E 00 F7 22", 3, 100, 8},
      {"cut off by the file's end, F0", "00 F0 43 10 4C", 1, 100, 99},
      {"cut off by the file's end", "00 F0 43 10 4C", 2, 100, 100},
      {"limit before the F7", "41 42 43 44 F7", 0, 2, 2},
      // the byte just past the limit is still looked at
      {"F7 right after the limit", "41 42 F7", 0, 2, 3},
      {"count 0, F7 first", "F7 41", 0, 0, 1},
      {"count 0, F0 F7", "F0 F7", 0, 0, 1},
      {"count 0, data first", "41 F7", 0, 0, 0},
      {"count 0, F0 then data", "F0 41 F7", 0, 0, -1},
      {"pos at the file's end", "41 F7", 2, 10, 10},
  };
  TempDir dir;
  for (const FileLengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row overwrites the same file, which is why the handle is closed at the end of every
    // pass.
    FILE* f = std::fopen(dir.file("sysex.bin", unhex(c.file)).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Starts away from offset 0, so that a helper that merely rewound the file would fail the
    // ftell check below.
    ASSERT_EQ(std::fseek(f, 1, SEEK_SET), 0);
    EXPECT_EQ(filesysexlength(f, c.pos, c.count), c.expected);
    EXPECT_EQ(std::ftell(f), 1);
    std::fclose(f);
  }
}

TEST(BuiltinSysex, AreTheStandardMessagesWithoutF0) {
  struct Builtin {
    const char* name;
    const uint8_t* bytes;
    const char* expected;
  };
  const Builtin builtins[] = {
      {"gm on", gmonsysex, "7E 7F 09 01 F7"},
      {"gs reset", gsresetsysex, "41 10 42 12 40 00 7F 00 41 F7"},
      {"gs exit", gsexitsysex, "41 10 42 12 40 00 7F 7F 42 F7"},
      {"xg on", xgonsysex, "43 10 4C 00 00 7E 00 F7"},
  };
  for (const Builtin& b : builtins) {
    SCOPED_TRACE(b.name);
    const Bytes expected = unhex(b.expected);
    // Stops the test on a wrong length, because the next line reads expected.size() bytes from the
    // table and could otherwise run past its end.
    ASSERT_EQ(sysexlength(0, b.bytes), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(hex(b.bytes, expected.size()), b.expected);
  }
}

TEST(LibVersion, NamesLibraryVersionAndDate) {
  const std::string text = libversion();
  EXPECT_NE(text.find("notaflux"), std::string::npos) << text;
  EXPECT_NE(text.find("1.15"), std::string::npos) << text;
  EXPECT_NE(text.find("Nov 23 1999"), std::string::npos) << text;
  EXPECT_EQ(libversion(), libversion());
}

}  // namespace
