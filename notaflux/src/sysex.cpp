// System-exclusive helpers: message lengths in memory and in a file, the
// comparison with a device-number wildcard, the four built-in messages and
// the library's version text.
#include "notaflux/sysex.h"

namespace notaflux {

const uint8_t gmonsysex[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
const uint8_t gsresetsysex[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const uint8_t gsexitsysex[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7};
const uint8_t xgonsysex[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};

static const uint8_t sysexstart = 0xF0;
static const uint8_t sysexend = 0xF7;

// Roland and Yamaha messages carry the device number 0x10..0x1F in their
// second byte; any device of the family answers to the pattern's one.
static bool isdevicebyte(int index, uint8_t patternbyte) {
  return index == 1 && patternbyte >= 0x10 && patternbyte <= 0x1F;
}

static bool bytematches(int index, uint8_t patternbyte, uint8_t databyte) {
  if (isdevicebyte(index, patternbyte)) return (patternbyte & 0xF0) == (databyte & 0xF0);
  return patternbyte == databyte;
}

int sysexmatch(const uint8_t* pattern, const uint8_t* data, uint16_t count) {
  if (count == 0) return 1;
  if (pattern == nullptr || data == nullptr) return 0;
  if (*pattern == sysexstart) ++pattern;
  for (int i = 0; count > 0; ++i) {
    if (!bytematches(i, pattern[i], data[i])) return 0;
    --count;
    if (pattern[i] == sysexend) break;
  }
  return count == 0 ? 1 : 0;
}

int32_t sysexlength(uint16_t count, const uint8_t* data) {
  if (data == nullptr) return count;
  // A limit that only covered the F0 stays a limit (of nothing): it must not
  // turn into the "no limit" meaning of 0 and send the scan past the data.
  const bool limited = count != 0;
  if (*data == sysexstart) {
    ++data;
    if (limited) --count;
  }
  uint32_t passed = 0;
  while ((!limited || passed < count) && data[passed] != sysexend) ++passed;
  if (!limited || passed < count) return static_cast<int32_t>(passed + 1);
  return count;
}

int32_t filesysexlength(FILE* file, int32_t pos, int32_t count) {
  if (file == nullptr) return count;
  const long saved = std::ftell(file);
  int c = EOF;
  if (std::fseek(file, pos, SEEK_SET) == 0) c = std::getc(file);
  if (c == sysexstart) {
    count = static_cast<int32_t>(static_cast<uint32_t>(count) - 1u);
    c = std::getc(file);
  }
  int32_t i = 0;
  while (c != EOF && c != sysexend && i < count) {
    ++i;
    c = std::getc(file);
  }
  if (saved >= 0) std::fseek(file, saved, SEEK_SET);
  return c == sysexend ? i + 1 : count;
}

const char* libversion() { return "notaflux 1.15 (Nov 23 1999)"; }

}  // namespace notaflux
