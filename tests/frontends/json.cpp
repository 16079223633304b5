/*
 * Checks one line of text against the JSON grammar by recursive descent and keeps the members of
 * its top-level object. value() looks at one character and hands over to the reader for that kind,
 * which moves the shared offset past what it accepts; objects and arrays call value() again for
 * what they hold. A reader returns false at the first fault and its callers give up too, so the
 * offset left behind is where reading stopped. A Parser serves one text, since offset, depth and
 * message are not reset.
 */
#include "json.h"

#include <cstdlib>
#include <set>

namespace {

class Parser {
public:
  explicit Parser(const std::string& text) : s_(text) {}

  bool document(JsonObject* members, std::string* why) {
    skipblanks();
    JsonValue top;
    // The brace is tested before value() runs, so a line such as [1] is refused unread. error_ is
    // then still empty, which is how the branch below tells this case from a fault inside the
    // object.
    bool ok = peek() == '{' && value(&top, members);
    if (ok) {
      skipblanks();
      ok = at_ == s_.size();
      if (!ok) fail("text after the object");
    } else if (error_.empty()) {
      fail("not an object");
    }
    if (!ok && why) *why = error_ + " at offset " + std::to_string(at_);
    return ok;
  }

private:
  // Gives NUL past the end, which matches no character the grammar looks for, so callers can look
  // ahead without a length check.
  char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }
  bool fail(const char* what) {
    // The first message wins: a bad escape in a key stays "bad escape" though object() then
    // reports "object key expected" as well.
    if (error_.empty()) error_ = what;
    return false;
  }
  void skipblanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }
  bool literal(const char* word) {
    for (size_t i = 0; word[i]; ++i)
      if (at_ + i >= s_.size() || s_[at_ + i] != word[i]) return fail("bad literal");
    at_ += std::char_traits<char>::length(word);
    return true;
  }

  // members collects the members of this object (top level only).
  bool value(JsonValue* v, JsonObject* members = nullptr) {
    skipblanks();
    // Bounds the recursion. A scalar counts as a level too: an object with 63 arrays nested in it
    // passes when the innermost is empty, and fails when that holds a number.
    if (++depth_ > 64) return fail("nested too deeply");
    bool ok = false;
    char c = peek();
    if (c == '{') ok = object(members), v->kind = JsonValue::object;
    else if (c == '[') ok = array(), v->kind = JsonValue::array;
    else if (c == '"') ok = string(&v->text), v->kind = JsonValue::string;
    else if (c == 't') ok = literal("true"), v->kind = JsonValue::boolean, v->value = 1;
    else if (c == 'f') ok = literal("false"), v->kind = JsonValue::boolean;
    else if (c == 'n') ok = literal("null"), v->kind = JsonValue::null;
    else ok = number(v);
    --depth_;
    return ok;
  }

  bool object(JsonObject* members) {
    ++at_;
    std::set<std::string> keys;
    skipblanks();
    if (peek() == '}') return ++at_, true;
    for (;;) {
      skipblanks();
      std::string key;
      if (peek() != '"' || !string(&key)) return fail("object key expected");
      if (!keys.insert(key).second) return fail("repeated key");
      skipblanks();
      if (peek() != ':') return fail("':' expected");
      ++at_;
      JsonValue member;
      // No members argument here: an inner object is checked in full, but its own members are
      // dropped.
      if (!value(&member)) return false;
      if (members) (*members)[key] = member;
      skipblanks();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() == '}') return ++at_, true;
      return fail("',' or '}' expected");
    }
  }

  bool array() {
    ++at_;
    skipblanks();
    if (peek() == ']') return ++at_, true;
    for (;;) {
      JsonValue element;
      if (!value(&element)) return false;
      skipblanks();
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() == ']') return ++at_, true;
      return fail("',' or ']' expected");
    }
  }

  bool hex4(unsigned* code) {
    if (at_ + 4 > s_.size()) return fail("short \\u escape");
    *code = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[at_++];
      unsigned d = c >= '0' && c <= '9'   ? unsigned(c - '0')
                   : c >= 'a' && c <= 'f' ? unsigned(c - 'a' + 10)
                   : c >= 'A' && c <= 'F' ? unsigned(c - 'A' + 10)
                                          : 16u;
      if (d == 16) return fail("bad \\u escape");
      *code = *code * 16 + d;
    }
    return true;
  }

  static void append(std::string* out, unsigned code) {
    if (code < 0x100) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (code >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  bool escape(std::string* out) {
    char c = peek();
    ++at_;
    switch (c) {
      case '"': case '\\': case '/': out->push_back(c); return true;
      case 'b': out->push_back('\b'); return true;
      case 'f': out->push_back('\f'); return true;
      case 'n': out->push_back('\n'); return true;
      case 'r': out->push_back('\r'); return true;
      case 't': out->push_back('\t'); return true;
      case 'u': break;
      default: return fail("bad escape");
    }
    unsigned code = 0;
    if (!hex4(&code)) return false;
    if (code >= 0xDC00 && code < 0xE000) return fail("lone low surrogate");
    if (code >= 0xD800 && code < 0xDC00) {
      unsigned low = 0;
      if (peek() != '\\' || (++at_, peek() != 'u') || (++at_, !hex4(&low)) || low < 0xDC00 || low >= 0xE000)
        return fail("lone high surrogate");
      // Each half carries ten bits: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, which
      // append() writes as F0 9F 98 80.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    append(out, code);
    return true;
  }

  // Raw bytes must be valid UTF-8; control characters must be escaped.
  bool utf8(std::string* out) {
    unsigned char c = static_cast<unsigned char>(peek());
    int more = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (c < 0x80) more = 0;
    if (more < 0 || (c >= 0xF5)) return fail("invalid UTF-8");
    out->push_back(static_cast<char>(c));
    ++at_;
    for (int i = 0; i < more; ++i) {
      unsigned char k = static_cast<unsigned char>(peek());
      if ((k & 0xC0) != 0x80) return fail("invalid UTF-8");
      out->push_back(static_cast<char>(k));
      ++at_;
    }
    return true;
  }

  bool string(std::string* out) {
    ++at_;
    for (;;) {
      if (at_ >= s_.size()) return fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') return ++at_, true;
      if (c < 0x20) return fail("raw control character in a string");
      if (c == '\\') {
        ++at_;
        if (!escape(out)) return false;
      } else if (!utf8(out)) {
        return false;
      }
    }
  }

  bool digits() {
    size_t start = at_;
    while (peek() >= '0' && peek() <= '9') ++at_;
    return at_ > start;
  }

  bool number(JsonValue* v) {
    size_t start = at_;
    if (peek() == '-') ++at_;
    // A leading zero stands alone: of 012 only the 0 is read, and the caller then fails on the 1
    // for want of a comma or bracket.
    if (peek() == '0') ++at_;
    else if (!digits()) return fail("value expected");
    if (peek() == '.') {
      ++at_;
      if (!digits()) return fail("digits expected after '.'");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!digits()) return fail("digits expected in the exponent");
    }
    v->kind = JsonValue::number;
    v->text = s_.substr(start, at_ - start);
    v->value = std::strtod(v->text.c_str(), nullptr);
    return true;
  }

  const std::string& s_;
  size_t at_ = 0;
  int depth_ = 0;
  std::string error_;
};

}  // namespace

bool parsejsonobject(const std::string& line, JsonObject* members, std::string* why) {
  // Takes the members when the caller passes no map. A map passed in is not cleared, and after a
  // failure it may hold the members read before the fault.
  JsonObject local;
  return Parser(line).document(members ? members : &local, why);
}
