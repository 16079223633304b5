// Output text for smfdump: a growing character buffer with number,
// padding, hex and escaping helpers, and the output that collects lines in
// such a buffer and hands them to standard output in large pieces,
// remembering the first failure.
#ifndef NOTAFLUX_FRONTENDS_TEXTOUT_H
#define NOTAFLUX_FRONTENDS_TEXTOUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Every event line is a few dozen short pieces: inlined, a piece of known
// length is one store.
#if defined(__GNUC__)
#define TEXTOUT_INLINE inline __attribute__((always_inline))
#else
#define TEXTOUT_INLINE inline
#endif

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
  Line& num(long value);
  // value right-aligned in width columns
  Line& num(long value, int width);
  // s left-aligned in width columns
  Line& left(const char* s, int width);
  // "123.456": whole milliseconds and thousandths, right-aligned in width
  Line& millis(uint64_t whole, uint32_t thousandths, int width = 0);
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
  Line& escaped(const uint8_t* data, size_t n, const char* escape);

  std::vector<char> buf_;
  size_t size_ = 0;
};

// Writers into reserved room (Line::reserve): each returns the end of what
// it wrote.
TEXTOUT_INLINE char* append(char* p, const char* s, size_t n) {
  std::memcpy(p, s, n);
  return p + n;
}
template <size_t N>
TEXTOUT_INLINE char* append(char* p, const char (&s)[N]) {
  return append(p, s, N - 1);
}
// A number in decimal: at most 20 digits and a sign.
char* appendnum(char* p, int64_t value);
// Whole milliseconds and thousandths from microseconds: "1234.567".
char* appendmillis(char* p, uint64_t micros);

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
