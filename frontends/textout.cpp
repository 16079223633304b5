/*
 * Builds text in a Line's growing buffer and hands it to standard output through Output. The
 * writers reserve room for their longest possible result, fill it through a raw pointer and only
 * then advance size_, so bytes past size_ are scratch that the next writer overwrites. Output
 * collects into one Line that drain() empties once it reaches a piece; flush() must come last, or
 * a final partial piece is never written.
 */
#include "textout.h"

#include <cerrno>
#include <cstdio>

namespace {

const char hexdigits[] = "0123456789ABCDEF";

}  // namespace

Line& Line::padded(const char* s, size_t n, int width, bool right) {
  // Text wider than the field is kept whole: n = 5 with width = 3 gives a pad of 0, not a
  // wrapped-around difference.
  size_t pad = n < static_cast<size_t>(width) ? static_cast<size_t>(width) - n : 0;
  char* p = room(n + pad);
  if (right) {
    std::memset(p, ' ', pad);
    std::memcpy(p + pad, s, n);
  } else {
    std::memcpy(p, s, n);
    std::memset(p + n, ' ', pad);
  }
  size_ += n + pad;
  return *this;
}

Line& Line::left(const char* s, int width) { return padded(s, std::strlen(s), width, false); }

Line& Line::hex(const uint8_t* data, size_t n) {
  if (n == 0) return *this;
  char* p = room(n * 3);
  for (size_t i = 0; i < n; ++i) {
    *p++ = hexdigits[data[i] >> 4];
    *p++ = hexdigits[data[i] & 15];
    *p++ = ' ';
  }
  // The blank after the last pair stays outside the size: two bytes fill 6 characters of room but
  // count as 5.
  size_ += n * 3 - 1;
  return *this;
}

// The bytes in double quotes, with quotes and backslashes escaped and
// every byte outside printable ASCII written as the escape (\u00 or \x)
// followed by two hex digits.
Line& Line::escaped(const uint8_t* data, size_t n, const char* escape) {
  size_t escapelength = std::strlen(escape);
  char* p = room(n * (escapelength + 2) + 2);
  char* start = p;
  *p++ = '"';
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = data[i];
    if (c == '"' || c == '\\') {
      *p++ = '\\';
      *p++ = static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      *p++ = static_cast<char>(c);
    } else {
      std::memcpy(p, escape, escapelength);
      p += escapelength;
      *p++ = hexdigits[c >> 4];
      *p++ = hexdigits[c & 15];
    }
  }
  *p++ = '"';
  size_ += static_cast<size_t>(p - start);
  return *this;
}

Line& Line::json(const uint8_t* data, size_t n) { return escaped(data, n, "\\u00"); }

Line& Line::json(const char* s) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s);
  size_t n = std::strlen(s);
  return validutf8(bytes, n) ? jsonutf8(bytes, n) : json(bytes, n);
}

Line& Line::jsonutf8(const uint8_t* data, size_t n) {
  char* p = room(n * 6 + 2);
  char* start = p;
  *p++ = '"';
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = data[i];
    if (c == '"' || c == '\\') {
      *p++ = '\\';
      *p++ = static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      std::memcpy(p, "\\u00", 4);
      p += 4;
      *p++ = hexdigits[c >> 4];
      *p++ = hexdigits[c & 15];
    } else {
      *p++ = static_cast<char>(c);
    }
  }
  *p++ = '"';
  size_ += static_cast<size_t>(p - start);
  return *this;
}

bool validutf8(const uint8_t* data, size_t n) {
  size_t i = 0;
  while (i < n) {
    uint8_t c = data[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t more;
    uint32_t value;
    uint32_t least;
    if ((c & 0xE0) == 0xC0) {
      more = 1, value = c & 0x1Fu, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2, value = c & 0x0Fu, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3, value = c & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    // The lead byte and its continuation bytes must all fit, so the loop below stays within n: E2
    // 82 at the end leaves 2 bytes with more = 2, and fails.
    if (n - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((data[i + k] & 0xC0) != 0x80) return false;
      value = value << 6 | (data[i + k] & 0x3Fu);
    }
    // An overlong form fails on least: C0 80 decodes to 0, below 0x80.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

Line& Line::quoted(const uint8_t* data, size_t n) { return escaped(data, n, "\\x"); }

Line& Line::trim() {
  while (size_ > 0 && buf_[size_ - 1] == ' ') --size_;
  return *this;
}

Output::Output(size_t piece) : piece_(piece) { std::setvbuf(stdout, nullptr, _IOFBF, piece); }

void Output::drain() {
  if (pending_.size() == 0) return;
  // Once a write has failed no other is tried, so errno_ keeps the first cause.
  if (!failed_ && std::fwrite(pending_.data(), 1, pending_.size(), stdout) != pending_.size()) {
    failed_ = true;
    errno_ = errno;
  }
  pending_.clear();  // also after a failure, so that nothing piles up
}

bool Output::flush() {
  drain();
  // fwrite may only have filled the stdio buffer, so a write error can first show here.
  if (!failed_ && std::fflush(stdout) != 0) {
    failed_ = true;
    errno_ = errno;
  }
  return !failed_;
}
