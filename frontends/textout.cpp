#include "textout.h"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

const char hexdigits[] = "0123456789ABCDEF";

}  // namespace

Line& Line::num(long value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  text_.append(digits, result.ptr);
  return *this;
}

Line& Line::num(long value, int width) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  *result.ptr = '\0';
  return right(digits, width);
}

Line& Line::left(const char* s, int width) {
  size_t n = std::strlen(s);
  text_.append(s, n);
  if (n < static_cast<size_t>(width)) text_.append(static_cast<size_t>(width) - n, ' ');
  return *this;
}

Line& Line::right(const char* s, int width) {
  size_t n = std::strlen(s);
  if (n < static_cast<size_t>(width)) text_.append(static_cast<size_t>(width) - n, ' ');
  text_.append(s, n);
  return *this;
}

Line& Line::millis(uint32_t whole, uint32_t thousandths) {
  num(static_cast<long>(whole));
  text_.push_back('.');
  text_.push_back(static_cast<char>('0' + thousandths / 100 % 10));
  text_.push_back(static_cast<char>('0' + thousandths / 10 % 10));
  text_.push_back(static_cast<char>('0' + thousandths % 10));
  return *this;
}

Line& Line::hex(const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) text_.push_back(' ');
    text_.push_back(hexdigits[data[i] >> 4]);
    text_.push_back(hexdigits[data[i] & 15]);
  }
  return *this;
}

Line& Line::json(const uint8_t* data, size_t n) {
  text_.push_back('"');
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = data[i];
    if (c == '"' || c == '\\') {
      text_.push_back('\\');
      text_.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      text_.push_back(static_cast<char>(c));
    } else {
      text_.append("\\u00");
      text_.push_back(hexdigits[c >> 4]);
      text_.push_back(hexdigits[c & 15]);
    }
  }
  text_.push_back('"');
  return *this;
}

Line& Line::json(const char* s) { return json(reinterpret_cast<const uint8_t*>(s), std::strlen(s)); }

Line& Line::quoted(const uint8_t* data, size_t n) {
  text_.push_back('"');
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = data[i];
    if (c == '"' || c == '\\') {
      text_.push_back('\\');
      text_.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      text_.push_back(static_cast<char>(c));
    } else {
      text_.append("\\x");
      text_.push_back(hexdigits[c >> 4]);
      text_.push_back(hexdigits[c & 15]);
    }
  }
  text_.push_back('"');
  return *this;
}

Line& Line::trim() {
  while (!text_.empty() && text_.back() == ' ') text_.pop_back();
  return *this;
}

Output::Output(size_t bufsize) { std::setvbuf(stdout, nullptr, _IOFBF, bufsize); }

bool Output::check(bool ok) {
  if (!ok && !failed_) {
    failed_ = true;
    errno_ = errno;
  }
  return !failed_;
}

bool Output::writeline(const Line& line) {
  if (failed_) return false;
  const std::string& text = line.text();
  return check(std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
               std::fputc('\n', stdout) != EOF);
}

bool Output::write(const char* data, size_t n) {
  if (failed_) return false;
  return check(std::fwrite(data, 1, n, stdout) == n);
}

bool Output::flush() {
  if (failed_) return false;
  return check(std::fflush(stdout) == 0);
}
