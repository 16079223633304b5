// A recursive descent over one JSON value, with the UTF-8 of strings
// decoded as it goes; bytes outside strings must be the grammar's ASCII.
#include "jsoncheck.h"

#include <cstdint>

namespace {

// Checks one JSON text by recursive descent and reports the first fault as a message with a byte
// offset. run() skips white space, hands over to value(), which picks a rule by the next byte, and
// then requires that only white space is left. The rules share the cursor pos_ and move it past
// what they accept. When value() returns false a message is already stored in why_, and it reaches
// run() unchanged. One object serves one run, since neither pos_ nor why_ is reset.
class Parser {
public:
  explicit Parser(const std::string& text) : s_(text) {}

  std::string run() {
    space();
    if (!value(0)) return fault();
    space();
    if (pos_ != s_.size()) return why("text after the value");
    return "";
  }

private:
  std::string why(const char* what) {
    // The first message wins, so an outer rule cannot replace the one from deeper down. The offset
    // is where pos_ stands at the call, so moving the cursor before or after a test changes the
    // number reported.
    if (why_.empty()) why_ = std::string(what) + " at " + std::to_string(pos_);
    return why_;
  }
  std::string fault() { return why_.empty() ? why("invalid value") : why_; }
  bool fail(const char* what) {
    why(what);
    return false;
  }

  // Bytes come back as 0 to 255 and the end as -1, so the end matches no character and 0xA9 does
  // not turn negative where char is signed.
  int peek() const { return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_]) : -1; }
  void space() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r') ++pos_;
  }
  bool literal(const char* word) {
    for (; *word; ++word, ++pos_)
      if (peek() != static_cast<unsigned char>(*word)) return fail("invalid literal");
    return true;
  }

  bool value(int depth) {
    // The outermost value has depth 0, so 65 levels pass and a value at depth 65 fails. This
    // bounds the recursion and with it the stack.
    if (depth > 64) return fail("nesting too deep");
    switch (peek()) {
      case '{': return object(depth);
      case '[': return array(depth);
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool object(int depth) {
    ++pos_;
    space();
    // The empty object is settled before the loop. Inside it a key is required, so a '}' straight
    // after a comma is a fault.
    if (peek() == '}') return ++pos_, true;
    for (;;) {
      space();
      if (peek() != '"') return fail("object key is not a string");
      if (!string()) return false;
      space();
      if (peek() != ':') return fail("missing ':'");
      ++pos_;
      space();
      if (!value(depth + 1)) return false;
      space();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') return ++pos_, true;
      return fail("missing ',' or '}'");
    }
  }

  bool array(int depth) {
    ++pos_;
    space();
    if (peek() == ']') return ++pos_, true;
    for (;;) {
      space();
      if (!value(depth + 1)) return false;
      space();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') return ++pos_, true;
      return fail("missing ',' or ']'");
    }
  }

  bool digits() {
    size_t start = pos_;
    while (peek() >= '0' && peek() <= '9') ++pos_;
    return pos_ > start;
  }

  bool number() {
    if (peek() == '-') ++pos_;
    // A leading 0 ends the integer part, so further digits are left for the caller to refuse.
    if (peek() == '0') {
      ++pos_;
    } else if (!digits()) {
      return fail("invalid value");
    }
    if (peek() == '.') {
      ++pos_;
      if (!digits()) return fail("no digits after '.'");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!digits()) return fail("no digits in the exponent");
    }
    return true;
  }

  bool hex4(uint32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      int c = peek();
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return fail("invalid \\u escape");
      unit = unit << 4 | static_cast<uint32_t>(digit);
      ++pos_;
    }
    return true;
  }

  bool escape() {
    ++pos_;  // the backslash
    int c = peek();
    // The cursor passes the escaped character before it is judged, so an invalid escape is
    // reported one byte after it.
    ++pos_;
    switch (c) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        return true;
      case 'u': {
        uint32_t unit;
        if (!hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("low surrogate escape without a high one");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (peek() != '\\' || pos_ + 1 >= s_.size() || s_[pos_ + 1] != 'u')
            return fail("high surrogate escape without a low one");
          pos_ += 2;
          if (!hex4(unit)) return false;
          if (unit < 0xDC00 || unit > 0xDFFF) return fail("high surrogate escape without a low one");
        }
        return true;
      }
      default:
        return fail("invalid escape");
    }
  }

  // One UTF-8 sequence of a scalar value in its shortest form.
  bool utf8() {
    const int lead = peek();
    // n counts the bytes after the lead: 1 for 0xC3, 2 for 0xE2, 3 for 0xF0. 0x80 to 0xC1 give -1.
    // From 0xF5 up the second branch would yield 2, which is why the next line tests those leads
    // separately.
    int n = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (lead >= 0xF5 || n < 0) return fail("byte that begins no UTF-8 sequence");
    // Keeps the payload bits of the lead, five, four or three. C3 A9 gives 3, then 3 << 6 | 0x29 =
    // 0xE9.
    uint32_t cp = static_cast<uint32_t>(lead) & (0x3Fu >> n);
    ++pos_;
    for (int i = 0; i < n; ++i) {
      int c = peek();
      if (c < 0x80 || c > 0xBF) return fail("UTF-8 sequence cut short");
      cp = cp << 6 | (static_cast<uint32_t>(c) & 0x3F);
      ++pos_;
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return fail("overlong UTF-8 sequence");
    if (cp >= 0xD800 && cp <= 0xDFFF) return fail("UTF-8 encoded surrogate");
    if (cp > 0x10FFFF) return fail("UTF-8 beyond U+10FFFF");
    return true;
  }

  bool string() {
    ++pos_;
    for (;;) {
      int c = peek();
      // This must come before the test against 0x20, or the end, -1, would be reported as a
      // control character.
      if (c < 0) return fail("unterminated string");
      if (c == '"') return ++pos_, true;
      if (c < 0x20) return fail("control character in a string");
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c >= 0x80) {
        if (!utf8()) return false;
      } else {
        ++pos_;
      }
    }
  }

  const std::string& s_;
  size_t pos_ = 0;
  std::string why_;
};

}  // namespace

std::string jsonfault(const std::string& line) { return Parser(line).run(); }
