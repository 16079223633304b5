// A strict JSON reader for checking JSON Lines output: the whole grammar
// is validated, and the members of a top-level object are kept.
#ifndef NOTAFLUX_TEST_JSON_H
#define NOTAFLUX_TEST_JSON_H

#include <map>
#include <string>

struct JsonValue {
  enum Kind { null, boolean, number, string, array, object } kind = null;
  std::string text;  // a string decoded (code points up to 0xFF as single bytes), or a number's digits
  double value = 0;  // a number's value, or 1/0 for a boolean
};

using JsonObject = std::map<std::string, JsonValue>;

// Parses one line that must hold exactly one JSON object. Returns false
// with the reason in *why when the text is not valid JSON, or when an
// object repeats a key.
bool parsejsonobject(const std::string& line, JsonObject* members, std::string* why);

#endif
