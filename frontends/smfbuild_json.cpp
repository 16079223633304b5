/*
 * Parses JSON by recursive descent straight from a buffered byte stream, holding one window of the
 * input at a time. The parsing functions look ahead one byte with peek() and consume with take(),
 * which also counts lines, so a value may cross a refill unnoticed. next() hands the record to
 * object(), which fills one slot per member through member(), string() and number(), while
 * skipvalue() checks and discards the rest. The first failure leaves its reason in why_, false
 * travels up through the callers, and next() refuses to go on from then on.
 */
#include "smfbuild_json.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Arrays and objects inside a member are read through, not kept; this
// bounds the recursion.
constexpr int deepest = 64;

// The lead byte holds the top bits and each following byte six more: 0xE9 becomes C3 A9.
// Surrogates and values above 0x10FFFF are not tested here, so the caller must have ruled them
// out.
void pututf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | c >> 6));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | c >> 12));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | c >> 18));
    out->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Returns -1 for anything else, including the -1 that take() gives at the end of input, so callers
// need one test for both.
int hexvalue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool decimal(int c) { return c >= '0' && c <= '9'; }

}  // namespace

const JsonMember* JsonRecord::find(const char* key) const {
  const size_t n = std::strlen(key);
  // Only the first count slots belong to this object; later ones may still hold members of an
  // earlier, larger object.
  for (size_t i = 0; i < count; ++i) {
    const std::string& k = slots[i].key;
    if (k.size() == n && std::memcmp(k.data(), key, n) == 0) return &slots[i];
  }
  return nullptr;
}

// pos_ and fill_ both start at 0, so the first peek() triggers the first read.
JsonStream::JsonStream(FILE* in) : in_(in), buffer_(1 << 16) {}

bool JsonStream::refill() {
  // After the end or a read error the stream is not read again, however often peek() is called
  // there.
  if (ended_) return false;
  fill_ = std::fread(buffer_.data(), 1, buffer_.size(), in_);
  pos_ = 0;
  if (fill_ == 0) {
    ended_ = true;
    if (std::ferror(in_)) why_ = std::string("read error: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// A UTF-8 byte-order mark, which some editors put at a file's start, is
// no part of the text.
void JsonStream::skipbyteordermark() {
  // Set before anything is examined, so the mark is looked for at the start of the input only; a
  // later one is an error like any other stray byte.
  begun_ = true;
  static const uint8_t mark[3] = {0xEF, 0xBB, 0xBF};
  if (peek() != mark[0]) return;
  // the window holds at least the first three bytes unless the input is shorter
  if (fill_ - pos_ >= 3 && std::memcmp(buffer_.data() + pos_, mark, 3) == 0) pos_ += 3;
}

void JsonStream::skipspace() {
  for (;;) {
    int c = peek();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    take();
  }
}

bool JsonStream::fail(const char* what) {
  // a read error met on the way is the better reason
  if (why_.empty()) why_ = std::string("invalid JSON: ") + what;
  return false;
}

bool JsonStream::next(JsonRecord* record) {
  if (failed()) return false;
  if (!begun_) skipbyteordermark();
  // The space goes first so that line_ is the line of the opening brace when it is recorded below.
  skipspace();
  int c = peek();
  // Plain end of input leaves why_ empty, which is how a caller tells it from an error through
  // failed().
  if (c < 0) return false;
  record->line = line_;
  record->count = 0;
  if (c != '{') return fail("an object is expected");
  return object(record);
}

bool JsonStream::object(JsonRecord* record) {
  take();  // {
  skipspace();
  if (peek() == '}') {
    take();
    return true;
  }
  for (;;) {
    if (record->count == record->slots.size()) record->slots.emplace_back();
    // Taken after the possible emplace_back, which may move the slots and would leave an earlier
    // pointer dangling.
    JsonMember* m = &record->slots[record->count];
    if (!member(m)) return false;
    // Tested before count grows, so the new key is not compared with itself.
    if (given(*record, m->key)) {
      why_ = "invalid JSON: the member \"" + m->key + "\" is given twice";
      return false;
    }
    ++record->count;
    skipspace();
    int c = take();
    if (c == '}') return true;
    if (c != ',') return fail(c < 0 ? "the object is not closed" : "',' or '}' is expected");
    // After a comma the loop goes back to member(), which insists on a quote, so {"a":1,} is
    // refused.
    skipspace();
  }
}

// Whether an earlier member of the object has the key: compared one by one
// for the few members of a listing's line, looked up in a set of the keys
// for an object of many.
bool JsonStream::given(const JsonRecord& record, const std::string& key) {
  constexpr size_t few = 16;
  if (record.count < few) {
    for (size_t i = 0; i < record.count; ++i)
      if (record.slots[i].key == key) return true;
    return false;
  }
  // The set is seeded once, when the 17th member arrives with 16 already counted; after that each
  // call adds its own key. This relies on one call per member, in order, and the clear() drops
  // keys left by an earlier object.
  if (record.count == few) {
    keys_.clear();
    for (size_t i = 0; i < few; ++i) keys_.insert(record.slots[i].key);
  }
  return !keys_.insert(key).second;
}

bool JsonStream::member(JsonMember* m) {
  if (peek() != '"') return fail(peek() < 0 ? "the object is not closed" : "a member name in quotes is expected");
  m->key.clear();
  if (!string(&m->key)) return false;
  skipspace();
  if (take() != ':') return fail("':' is expected after a member name");
  skipspace();
  int c = peek();
  // The slot may still hold a member of an earlier object, and string() and number() append to the
  // text, so everything is reset first.
  m->text.clear();
  m->whole = false;
  m->value = 0;
  if (c == '"') {
    m->kind = JsonMember::string;
    return string(&m->text);
  }
  if (c == '-' || decimal(c)) {
    m->kind = JsonMember::number;
    return number(m);
  }
  m->kind = JsonMember::other;
  return skipvalue(0);
}

bool JsonStream::string(std::string* out) {
  take();  // "
  for (;;) {
    // the plain characters in the buffer at once
    size_t run = pos_;
    while (run < fill_ && buffer_[run] >= 0x20 && buffer_[run] < 0x80 && buffer_[run] != '"' && buffer_[run] != '\\')
      ++run;
    out->append(reinterpret_cast<const char*>(buffer_.data() + pos_), run - pos_);
    pos_ = run;
    // The run may have stopped at the end of the window rather than at a special byte; take() then
    // refills, and a plain character it returns is added singly at the bottom of the loop.
    int c = take();
    if (c < 0) return fail("the string is not closed");
    if (c == '"') return true;
    if (c == '\\') {
      if (!escape(out)) return false;
    } else if (c < 0x20) {
      return fail("a control character inside a string (write it as \\u00XX)");
    } else if (c >= 0x80) {
      if (!utf8(c, out)) return false;
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
}

bool JsonStream::escape(std::string* out) {
  int c = take();
  switch (c) {
    case '"': out->push_back('"'); return true;
    case '\\': out->push_back('\\'); return true;
    case '/': out->push_back('/'); return true;
    case 'b': out->push_back('\b'); return true;
    case 'f': out->push_back('\f'); return true;
    case 'n': out->push_back('\n'); return true;
    case 'r': out->push_back('\r'); return true;
    case 't': out->push_back('\t'); return true;
    case 'u': break;
    default: return fail("an unknown escape in a string");
  }
  auto four = [this](uint32_t* value) {
    *value = 0;
    for (int i = 0; i < 4; ++i) {
      int d = hexvalue(take());
      if (d < 0) return false;
      *value = *value << 4 | static_cast<uint32_t>(d);
    }
    return true;
  };
  uint32_t code = 0;
  if (!four(&code)) return fail("\\u must be followed by four hex digits");
  if (code >= 0xDC00 && code <= 0xDFFF) return fail("a lone low surrogate in a string");
  if (code >= 0xD800 && code <= 0xDBFF) {
    uint32_t low = 0;
    if (take() != '\\' || take() != 'u' || !four(&low) || low < 0xDC00 || low > 0xDFFF)
      return fail("a high surrogate without its low surrogate in a string");
    // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  pututf8(code, out);
  return true;
}

// A character of several bytes, checked as UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF) and kept as it is.
bool JsonStream::utf8(int lead, std::string* out) {
  int more;
  uint32_t value;
  // The smallest value that needs this many bytes; C0 AF decodes to 0x2F, below 0x80, and is
  // refused as overlong.
  uint32_t least;
  if ((lead & 0xE0) == 0xC0) {
    more = 1, value = lead & 0x1Fu, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2, value = lead & 0x0Fu, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3, value = lead & 0x07u, least = 0x10000;
  } else {
    return fail("a string that is not UTF-8");
  }
  out->push_back(static_cast<char>(lead));
  for (int i = 0; i < more; ++i) {
    // Peeked first, so a byte that does not continue the character stays unread and a newline
    // there does not advance the reported line.
    int c = peek();
    if (c < 0 || (c & 0xC0) != 0x80) return fail("a string that is not UTF-8");
    take();
    value = value << 6 | (static_cast<uint32_t>(c) & 0x3F);
    out->push_back(static_cast<char>(c));
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return fail("a string that is not UTF-8");
  return true;
}

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool JsonStream::number(JsonMember* m) {
  std::string& t = m->text;
  auto digits = [&]() {
    if (!decimal(peek())) return false;
    while (decimal(peek())) t.push_back(static_cast<char>(take()));
    return true;
  };
  if (peek() == '-') t.push_back(static_cast<char>(take()));
  // A leading zero stands alone: in 012 the number ends after the 0, and the caller then fails on
  // the 1 where it wants a comma or a close.
  if (peek() == '0') {
    t.push_back(static_cast<char>(take()));
  } else if (!digits()) {
    return fail("a number is cut short");
  }
  // Index just past the integer digits, so 60.00 is evaluated from 60 alone.
  const size_t point = t.size();
  bool fraction = false;
  bool zeros = true;  // the fraction's digits
  bool exponent = false;
  if (peek() == '.') {
    fraction = true;
    t.push_back(static_cast<char>(take()));
    if (!decimal(peek())) return fail("a number is cut short");
    while (decimal(peek())) {
      zeros = zeros && peek() == '0';
      t.push_back(static_cast<char>(take()));
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    exponent = true;
    t.push_back(static_cast<char>(take()));
    if (peek() == '+' || peek() == '-') t.push_back(static_cast<char>(take()));
    if (!digits()) return fail("a number is cut short");
  }
  // most numbers are whole, or times in milliseconds, which are not read
  if (!exponent && (!fraction || zeros)) {
    size_t end = point;
    bool negative = t[0] == '-';
    int64_t v = 0;
    m->whole = true;
    for (size_t i = negative ? 1 : 0; i < end; ++i) {
      int64_t d = t[i] - '0';
      // Tests before multiplying, as signed overflow is undefined. With v at 922337203685477580, a
      // digit 7 gives exactly INT64_MAX and passes, while 8 lowers the limit to 922337203685477579
      // and is refused.
      if (v > (INT64_MAX - d) / 10) {
        m->whole = false;
        v = 0;
        break;
      }
      v = v * 10 + d;
    }
    m->value = negative ? -v : v;
  } else if (!exponent) {
    m->whole = false;
  } else {
    // 5e5 or 60.0, as other tools may print whole numbers
    double v = std::strtod(t.c_str(), nullptr);
    // Below 2^53 a double holds every whole number exactly, so the cast loses nothing: 1.5e3 gives
    // 1500. The bound also keeps the cast within int64_t, and 1e400, read as infinity, is not
    // whole.
    m->whole = std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9007199254740992.0;
    m->value = m->whole ? static_cast<int64_t>(v) : 0;
  }
  return true;
}

bool JsonStream::literal(const char* word) {
  for (const char* p = word; *p; ++p)
    if (take() != *p) return fail("an unknown word where a value is expected");
  return true;
}

bool JsonStream::skipvalue(int depth) {
  // The member's own value is depth 0, so depths 0 to 64 are accepted; without a limit, input of
  // nothing but opening brackets could exhaust the stack.
  if (depth > deepest) return fail("values nested too deeply");
  int c = peek();
  if (c == '"') {
    std::string ignored;
    return string(&ignored);
  }
  if (c == '-' || decimal(c)) {
    JsonMember ignored;
    return number(&ignored);
  }
  if (c == 't') return literal("true");
  if (c == 'f') return literal("false");
  if (c == 'n') return literal("null");
  if (c != '[' && c != '{') return fail(c < 0 ? "the object is not closed" : "a value is expected");
  // Arrays and objects share the loop below, and the closing character tells them apart: only
  // objects read a name and colon before each value.
  const int close = c == '[' ? ']' : '}';
  take();
  skipspace();
  if (peek() == close) {
    take();
    return true;
  }
  for (;;) {
    if (close == '}') {
      if (peek() != '"') return fail("a member name in quotes is expected");
      std::string ignored;
      if (!string(&ignored)) return false;
      skipspace();
      if (take() != ':') return fail("':' is expected after a member name");
      skipspace();
    }
    if (!skipvalue(depth + 1)) return false;
    skipspace();
    int d = take();
    if (d == close) return true;
    if (d != ',') return fail(close == '}' ? "',' or '}' is expected" : "',' or ']' is expected");
    skipspace();
  }
}
