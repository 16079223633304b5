// The records of the module's arrays, byte for byte the NumPy structured
// dtypes the package declares (packed, native byte order; _setup checks
// every field's offset and size). While a file is read a time field holds
// whole microseconds; once the records are in their array and in order it
// holds seconds as a double.
#ifndef NOTAFLUX_PYTHON_RECORDS_H
#define NOTAFLUX_PYTHON_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nfpy {

#pragma pack(push, 1)
struct NoteRecord {
  uint16_t track;
  uint8_t channel;
  uint8_t key;
  uint8_t velocity;
  uint32_t starttick;
  uint32_t endtick;
  uint64_t start;
  uint64_t end;
  int16_t program;  // in force at the start; -1: none (fillnoteprograms)
};
struct ControlRecord {
  uint16_t track;
  uint8_t channel;
  uint8_t controller;
  uint8_t value;
  uint32_t tick;
  uint64_t time;
};
struct ProgramRecord {
  uint16_t track;
  uint8_t channel;
  uint8_t program;
  uint32_t tick;
  uint64_t time;
};
struct PitchbendRecord {
  uint16_t track;
  uint8_t channel;
  uint16_t value;
  uint32_t tick;
  uint64_t time;
};
struct TempoRecord {
  uint16_t track;
  uint32_t tempo;
  uint32_t tick;
  uint64_t time;
};
struct TimesigRecord {
  uint16_t track;
  uint8_t numerator;
  uint16_t denominator;
  uint8_t clocks;
  uint8_t notated32nds;
  uint32_t tick;
  uint64_t time;
};
// Channel pressure, polyphonic key pressure, and the note-offs that
// ended no note (no note of their key sounded).
struct AftertouchRecord {
  uint16_t track;
  uint8_t channel;
  uint8_t pressure;
  uint32_t tick;
  uint64_t time;
};
struct PolyAftertouchRecord {
  uint16_t track;
  uint8_t channel;
  uint8_t key;
  uint8_t pressure;
  uint32_t tick;
  uint64_t time;
};
struct NoteOffRecord {
  uint16_t track;
  uint8_t channel;
  uint8_t key;
  uint8_t velocity;
  uint32_t tick;
  uint64_t time;
};
struct KeysigRecord {
  uint16_t track;
  int8_t sharps;
  uint8_t minor;
  uint32_t tick;
  uint64_t time;
};
#pragma pack(pop)

// A time field of whole microseconds made seconds, in place: the field
// at offset within the record (addresses of packed members are not taken).
inline void toseconds(void* record, size_t offset) {
  unsigned char* field = static_cast<unsigned char*>(record) + offset;
  uint64_t micros;
  std::memcpy(&micros, field, sizeof micros);
  double seconds = static_cast<double>(micros) / 1e6;
  std::memcpy(field, &seconds, sizeof seconds);
}

}  // namespace nfpy

#endif
