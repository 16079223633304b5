// Output text for smfdump: a growing character buffer with number,
// padding, hex and escaping helpers, and the output that collects lines in
// such a buffer and hands them to standard output in large pieces,
// remembering the first failure.
#ifndef NOTAFLUX_FRONTENDS_TEXTOUT_H
#define NOTAFLUX_FRONTENDS_TEXTOUT_H

#include <cstddef>
#include <cstdint>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Every event line is a few dozen short pieces: inlined, a piece of known
// length is one store.
#if defined(__GNUC__)
#define TEXTOUT_INLINE inline __attribute__((always_inline))
#else
#define TEXTOUT_INLINE inline
#endif

// Writers into reserved room (Line::reserve): each returns the end of what
// it wrote, and may write a few bytes beyond it (at most textslack), which
// the next writer overwrites; the room reserved must allow for them.
constexpr size_t textslack = 48;

// A constant text made once and written often (a key, an event's name):
// kept padded to textslack bytes, so that a short one is copied as one
// block of fixed size.
class Piece {
public:
  Piece() = default;
  explicit Piece(std::string text) : size_(text.size()) {
    if (text.size() < textslack) text.resize(textslack, ' ');
    text_ = std::move(text);
  }
  size_t size() const { return size_; }
  const char* data() const { return text_.data(); }
  TEXTOUT_INLINE char* writeto(char* p) const {
    if (size_ <= textslack) std::memcpy(p, text_.data(), textslack);
    else std::memcpy(p, text_.data(), size_);
    return p + size_;
  }

private:
  std::string text_ = std::string(textslack, ' ');
  size_t size_ = 0;
};

class Line {
public:
  void clear() { size_ = 0; }
  const char* data() const { return buf_.data(); }
  size_t size() const { return size_; }

  TEXTOUT_INLINE Line& put(char c) {
    *room(1) = c;
    ++size_;
    return *this;
  }
  TEXTOUT_INLINE Line& put(const char* s) { return put(s, std::strlen(s)); }
  TEXTOUT_INLINE Line& put(const char* s, size_t n) {
    std::memcpy(room(n), s, n);
    size_ += n;
    return *this;
  }
  TEXTOUT_INLINE Line& put(const Piece& piece) {
    char* p = room(piece.size() + textslack);
    size_ += static_cast<size_t>(piece.writeto(p) - p);
    return *this;
  }
  TEXTOUT_INLINE Line& num(long value);
  // value right-aligned in width columns
  TEXTOUT_INLINE Line& num(long value, int width);
  // s left-aligned in width columns
  Line& left(const char* s, int width);
  // "123.456": whole milliseconds and thousandths, right-aligned in width
  TEXTOUT_INLINE Line& millis(uint64_t whole, uint32_t thousandths, int width = 0);
  // upper-case hex pairs separated by single blanks
  Line& hex(const uint8_t* data, size_t n);
  // a JSON string of the bytes taken as Latin-1: quotes, backslashes,
  // control characters and bytes from 0x7F on are escaped, so the result
  // is plain ASCII whatever the bytes are
  Line& json(const uint8_t* data, size_t n);
  // a JSON string of bytes that are valid UTF-8 (validutf8): the text
  // as it is, only quotes, backslashes and control characters escaped
  Line& jsonutf8(const uint8_t* data, size_t n);
  // a name: as UTF-8 when it is valid UTF-8, else as Latin-1
  Line& json(const char* s);
  // the bytes in double quotes for reading on a terminal: printable ASCII
  // as it is, quotes and backslashes escaped, everything else as \xNN
  Line& quoted(const uint8_t* data, size_t n);
  // drops trailing blanks
  Line& trim();

  // Room for n more bytes, written through the pointer; commit(end) then
  // takes everything up to end. For lines built piece by piece in place.
  TEXTOUT_INLINE char* reserve(size_t n) { return room(n); }
  TEXTOUT_INLINE void commit(const char* end) { size_ = static_cast<size_t>(end - buf_.data()); }

private:
  TEXTOUT_INLINE char* room(size_t n) {
    if (size_ + n > buf_.size()) buf_.resize((size_ + n) * 2);
    return buf_.data() + size_;
  }
  Line& padded(const char* s, size_t n, int width, bool right);
  // The text from digits to end right-aligned in width columns, where the
  // fieldroom bytes before digits are blanks: a narrow field (the listing's
  // columns) is copied as a block of fixed size, blanks and all.
  static constexpr int fieldroom = 16;
  TEXTOUT_INLINE Line& field(const char* digits, const char* end, int width) {
    size_t n = static_cast<size_t>(end - digits);
    if (width > fieldroom) return padded(digits, n, width, true);
    char* p = room(fieldroom + 24);
    if (n <= static_cast<size_t>(width)) {
      std::memcpy(p, end - width, fieldroom);
      size_ += static_cast<size_t>(width);
    } else {
      std::memcpy(p, digits, 24);
      size_ += n;
    }
    return *this;
  }
  Line& escaped(const uint8_t* data, size_t n, const char* escape);

  std::vector<char> buf_;
  size_t size_ = 0;
};

TEXTOUT_INLINE char* append(char* p, const char* s, size_t n) {
  std::memcpy(p, s, n);
  return p + n;
}
template <size_t N>
TEXTOUT_INLINE char* append(char* p, const char (&s)[N]) {
  return append(p, s, N - 1);
}

TEXTOUT_INLINE char* append(char* p, const Piece& piece) { return piece.writeto(p); }

namespace textdigits {

// The texts of 0..999, made at compile time: a number is written in
// groups of three digits, each group one copy of four bytes (the fourth
// is overwritten by what follows).
struct Groups {
  char padded[1000][4];    // "007"
  char shortest[1000][4];  // "7", and the length in the fourth byte
  char fraction[1000][4];  // ".007"
  constexpr Groups() : padded(), shortest(), fraction() {
    for (int i = 0; i < 1000; ++i) {
      char digits[3] = {static_cast<char>('0' + i / 100), static_cast<char>('0' + i / 10 % 10),
                        static_cast<char>('0' + i % 10)};
      int length = i < 10 ? 1 : i < 100 ? 2 : 3;
      for (int k = 0; k < 3; ++k) {
        padded[i][k] = digits[k];
        fraction[i][k + 1] = digits[k];
        if (k < length) shortest[i][k] = digits[3 - length + k];
      }
      fraction[i][0] = '.';
      shortest[i][3] = static_cast<char>(length);
    }
  }
};
inline constexpr Groups groups{};

TEXTOUT_INLINE char* appendshortest(char* p, uint32_t group) {
  std::memcpy(p, groups.shortest[group], 4);
  return p + groups.shortest[group][3];
}
TEXTOUT_INLINE char* appendpadded(char* p, uint32_t group) {
  std::memcpy(p, groups.padded[group], 4);
  return p + 3;
}

}  // namespace textdigits

// A number in decimal: at most 20 digits and a sign. Most numbers of a
// line are below 1000 (a track, a channel, a note, a velocity), ticks and
// milliseconds mostly below 10^9: those are written group by group, the
// others by to_chars.
TEXTOUT_INLINE char* appendnum(char* p, uint64_t value) {
  using namespace textdigits;
  if (value < 1000) return appendshortest(p, static_cast<uint32_t>(value));
  if (value < 1000000) {
    uint32_t v = static_cast<uint32_t>(value);
    return appendpadded(appendshortest(p, v / 1000), v % 1000);
  }
  if (value < 1000000000) {
    uint32_t v = static_cast<uint32_t>(value);
    uint32_t thousands = v / 1000;
    return appendpadded(appendpadded(appendshortest(p, thousands / 1000), thousands % 1000), v % 1000);
  }
  return std::to_chars(p, p + 21, value).ptr;
}
TEXTOUT_INLINE char* appendnum(char* p, int64_t value) {
  if (value >= 0) return appendnum(p, static_cast<uint64_t>(value));
  return std::to_chars(p, p + 21, value).ptr;
}
// An event's value: mostly below 1000, which one comparison finds (a
// negative one is far above it as unsigned).
TEXTOUT_INLINE char* appendnum(char* p, int32_t value) {
  if (static_cast<uint32_t>(value) < 1000) return textdigits::appendshortest(p, static_cast<uint32_t>(value));
  return appendnum(p, static_cast<int64_t>(value));
}
// Whole milliseconds and thousandths: "1234.567".
TEXTOUT_INLINE char* appendmillis(char* p, uint64_t whole, uint32_t fraction) {
  p = appendnum(p, whole);
  std::memcpy(p, textdigits::groups.fraction[fraction % 1000], 4);
  return p + 4;
}
// The same from microseconds.
TEXTOUT_INLINE char* appendmillis(char* p, uint64_t micros) {
  return appendmillis(p, micros / 1000, static_cast<uint32_t>(micros % 1000));
}

// (These after appendnum, which they use.)
TEXTOUT_INLINE Line& Line::num(long value) {
  char* p = room(24 + textslack);
  size_ += static_cast<size_t>(appendnum(p, static_cast<int64_t>(value)) - p);
  return *this;
}

// The text buffers hold the blanks, the digits and the slack that field()
// copies.
TEXTOUT_INLINE Line& Line::num(long value, int width) {
  char text[fieldroom + 24 + textslack];
  std::memset(text, ' ', fieldroom);
  char* end = appendnum(text + fieldroom, static_cast<int64_t>(value));
  return field(text + fieldroom, end, width);
}

TEXTOUT_INLINE Line& Line::millis(uint64_t whole, uint32_t thousandths, int width) {
  if (width == 0) {
    char* p = room(24 + textslack);
    size_ += static_cast<size_t>(appendmillis(p, whole, thousandths) - p);
    return *this;
  }
  char text[fieldroom + 24 + textslack];
  std::memset(text, ' ', fieldroom);
  char* end = appendmillis(text + fieldroom, whole, thousandths);
  return field(text + fieldroom, end, width);
}

// Whether the bytes are well-formed UTF-8: no stray continuation bytes,
// overlong forms, surrogates or values above U+10FFFF.
bool validutf8(const uint8_t* data, size_t n);

class Output {
public:
  // Standard output, written in pieces of about piece bytes.
  explicit Output(size_t piece);
  // The text being collected; endline() finishes a line in it.
  Line& line() { return pending_; }
  void endline() {
    pending_.put('\n');
    if (pending_.size() >= piece_) drain();
  }
  // The same for a line whose newline was written with it.
  void endedline() {
    if (pending_.size() >= piece_) drain();
  }
  // Hands the collected text on when a piece is full (for long lines
  // written bit by bit).
  void spill() {
    if (pending_.size() >= piece_) drain();
  }
  bool flush();
  bool failed() const { return failed_; }
  // errno of the first failure
  int failure() const { return errno_; }

private:
  void drain();
  Line pending_;
  size_t piece_;
  bool failed_ = false;
  int errno_ = 0;
};

#endif
