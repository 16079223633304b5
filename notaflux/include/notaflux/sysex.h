// System-exclusive helpers, the four built-in messages and the library's
// version text.
#ifndef NOTAFLUX_SYSEX_H
#define NOTAFLUX_SYSEX_H

#include <cstdint>
#include <cstdio>

namespace notaflux {

// The built-in messages, stored without their leading F0 and ending in F7.
extern const uint8_t gmonsysex[];     // GM System On: 7E 7F 09 01 F7
extern const uint8_t gsresetsysex[];  // GS reset:     41 10 42 12 40 00 7F 00 41 F7
extern const uint8_t gsexitsysex[];   // GS mode off:  41 10 42 12 40 00 7F 7F 42 F7
extern const uint8_t xgonsysex[];     // XG System On: 43 10 4C 00 00 7E 00 F7

// 1 when the count bytes of data (a message after its F0) equal pattern up
// to and including its F7; in the second byte a pattern value 0x10..0x1F
// (a device number) matches any data byte with the same upper four bits.
int sysexmatch(const uint8_t* pattern, const uint8_t* data, uint16_t count);

// Length of a message in memory (optionally starting with F0, which is not
// counted) up to and including its first F7; count limits the scan, 0 for
// no limit. Without an F7 within the limit the result is count.
int32_t sysexlength(uint16_t count, const uint8_t* data);

// The same for a message at pos in an open file; count 0 is a limit of 0.
// The file's position is restored.
int32_t filesysexlength(FILE* file, int32_t pos, int32_t count);

// "notaflux 1.15 (Nov 23 1999)"-style version text; a constant.
const char* libversion();

}  // namespace notaflux

#define NOTAFLUX_SYSEX_DECLARED
#include "globalnames.h"

#endif
