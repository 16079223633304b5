// The input side of smfbuild: a stream of JSON objects, one a line as
// smfdump --json writes them or spread over several lines as jq prints
// them, read object by object into flat records of their members.
#ifndef NOTAFLUX_FRONTENDS_SMFBUILD_JSON_H
#define NOTAFLUX_FRONTENDS_SMFBUILD_JSON_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

struct JsonMember {
  // other: true, false, null, an array or an object, which are read but not kept
  enum Kind : uint8_t { number, string, other };
  std::string key;
  Kind kind = other;
  std::string text;    // a string's characters as UTF-8, or a number as written
  bool whole = false;  // a number whose value is a whole number in int64_t
  int64_t value = 0;   // that value
};

// One top-level object. The members are slots reused from object to
// object, so that reading a long listing allocates next to nothing.
struct JsonRecord {
  long line = 0;  // where the object begins, counted from 1
  size_t count = 0;
  std::vector<JsonMember> slots;

  const JsonMember* find(const char* key) const;
};

class JsonStream {
public:
  explicit JsonStream(FILE* in);

  // Reads the next object into *record. Returns false at the end of the
  // input and after an error, which failed() then tells.
  bool next(JsonRecord* record);

  bool failed() const { return !why_.empty(); }
  // "invalid JSON: ..." or "read error: ..."
  const std::string& why() const { return why_; }
  // the line on which the error was found
  long line() const { return line_; }

private:
  int peek() {
    if (pos_ == fill_ && !refill()) return -1;
    return buffer_[pos_];
  }
  int take() {
    int c = peek();
    if (c >= 0) {
      ++pos_;
      if (c == '\n') ++line_;
    }
    return c;
  }
  bool refill();
  void skipbyteordermark();
  void skipspace();
  bool given(const JsonRecord& record, const std::string& key);
  bool fail(const char* what);
  bool object(JsonRecord* record);
  bool member(JsonMember* m);
  bool string(std::string* out);
  bool escape(std::string* out);
  bool utf8(int lead, std::string* out);
  bool number(JsonMember* m);
  bool skipvalue(int depth);
  bool literal(const char* word);

  FILE* in_;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;
  size_t fill_ = 0;
  bool ended_ = false;
  bool begun_ = false;                    // past the byte-order mark, if any
  std::unordered_set<std::string> keys_;  // of an object of many members, for given()
  long line_ = 1;
  std::string why_;
};

#endif
