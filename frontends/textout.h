// Output lines for smfdump: a reusable line buffer with number, padding,
// hex and escaping helpers, and the writer that moves finished lines to
// standard output through a large stdio buffer and remembers the first
// failure.
#ifndef NOTAFLUX_FRONTENDS_TEXTOUT_H
#define NOTAFLUX_FRONTENDS_TEXTOUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class Line {
public:
  void clear() { text_.clear(); }
  const std::string& text() const { return text_; }
  size_t size() const { return text_.size(); }

  Line& put(char c) {
    text_.push_back(c);
    return *this;
  }
  Line& put(const char* s) {
    text_.append(s);
    return *this;
  }
  Line& num(long value);
  // value right-aligned in width columns
  Line& num(long value, int width);
  // s left-aligned in width columns
  Line& left(const char* s, int width);
  // s right-aligned in width columns
  Line& right(const char* s, int width);
  // "123.456": whole milliseconds and thousandths
  Line& millis(uint32_t whole, uint32_t thousandths);
  // upper-case hex pairs separated by single blanks
  Line& hex(const uint8_t* data, size_t n);
  // a JSON string of the bytes taken as Latin-1: quotes, backslashes,
  // control characters and bytes from 0x7F on are escaped, so the result
  // is plain ASCII whatever the bytes are
  Line& json(const uint8_t* data, size_t n);
  Line& json(const char* s);
  // the bytes in double quotes for reading on a terminal: printable ASCII
  // as it is, quotes and backslashes escaped, everything else as \xNN
  Line& quoted(const uint8_t* data, size_t n);
  // drops trailing blanks
  Line& trim();

private:
  std::string text_;
};

class Output {
public:
  // Standard output with a buffer of bufsize bytes.
  explicit Output(size_t bufsize);
  // Writes the line and a newline; false once any write has failed.
  bool writeline(const Line& line);
  // Writes bytes as they are (for output streamed in pieces).
  bool write(const char* data, size_t n);
  bool flush();
  bool failed() const { return failed_; }
  // errno of the first failure
  int failure() const { return errno_; }

private:
  bool check(bool ok);
  bool failed_ = false;
  int errno_ = 0;
};

#endif
