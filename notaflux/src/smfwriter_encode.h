// Encoders shared by the writer's sources. They are inline so that an event
// can be assembled straight into the stream's window with a single request
// for all of its bytes.
#ifndef NOTAFLUX_SMFWRITER_ENCODE_H
#define NOTAFLUX_SMFWRITER_ENCODE_H

#include <cstdint>

#include <notaflux/smfwriter.h>

namespace notaflux {

// Kept apart from the library's public names.
namespace detail {
namespace writerencoding {

// A variable-length quantity has at most four bytes of seven bits each.
constexpr uint32_t largestvarlen = 0x0FFFFFFF;

// Reports a value that no variable-length quantity holds and returns the
// largest one, which is written in its place so that the file stays readable.
uint32_t clampvarlen(SmfWriter& w, uint32_t value);

inline uint32_t writablevarlen(SmfWriter& w, uint32_t value) {
  return value <= largestvarlen ? value : clampvarlen(w, value);
}

inline uint16_t varlensize(uint32_t value) {
  uint16_t n = 1;
  while (n < 4 && (value >> (7 * n)) != 0) ++n;
  return n;
}

// Stores value (at most largestvarlen) most significant group first and
// returns the byte after it.
inline uint8_t* encodevarlen(uint32_t value, uint16_t size, uint8_t* out) {
  for (uint16_t i = size; i > 1; --i) *out++ = static_cast<uint8_t>(0x80 | ((value >> (7 * (i - 1))) & 0x7F));
  *out++ = static_cast<uint8_t>(value & 0x7F);
  return out;
}

// Running status covers only note-off and note-on statuses.
inline bool statusleftout(const SmfWriter& w, int16_t code) {
  return userunningstatus != 0 && code == w.runningstatus_ && code <= 0x9F;
}

// Whether room bytes at the write position simply continue the pending
// bytes of the window at the end of the data. That is by far the most
// common request; it is answered here, with the same effect as the
// stream's access, and everything else goes to the stream.
inline bool appends(const SmfWriter& w, uint16_t room) {
  const int32_t pos = w.pos_;
  return pos == w.length_ && w.writing_ && w.buffer_ != nullptr &&
         static_cast<int64_t>(w.bufpos_) + w.buffill_ == pos && w.buffill_ + room <= w.bufsize_ &&
         room <= INT32_MAX - pos;
}

inline void append(SmfWriter& w, uint16_t n) {
  w.buffill_ = static_cast<uint16_t>(w.buffill_ + n);
  w.length_ += n;
  w.pos_ += n;
}

// n writable bytes at the write position, which moves past them; null (and
// the position unchanged) when the stream has no window there. n must not
// exceed the smallest window, 16 bytes.
inline uint8_t* claim(SmfWriter& w, uint16_t n) {
  if (appends(w, n)) {
    uint8_t* p = w.buffer_ + w.buffill_;
    append(w, n);
    return p;
  }
  uint8_t* p = w.access(w.pos_, n);
  if (p != nullptr) w.pos_ += n;
  return p;
}

// n bytes through claim; what the window cannot take is dropped.
void putpiece(SmfWriter& w, const uint8_t* bytes, uint16_t n);

// Writes a short piece of at most eight bytes, which encode(out) stores at
// out and returns the end of. With room in the window it stores them there
// straight away; otherwise they are assembled in memory first.
template <class Encoder>
inline void putsmall(SmfWriter& w, const Encoder& encode) {
  const uint16_t largest = 8;
  if (appends(w, largest)) {
    uint8_t* start = w.buffer_ + w.buffill_;
    append(w, static_cast<uint16_t>(encode(start) - start));
    return;
  }
  uint8_t bytes[largest];
  putpiece(w, bytes, static_cast<uint16_t>(encode(bytes) - bytes));
}
}  // namespace writerencoding
}  // namespace detail

}  // namespace notaflux

#endif
