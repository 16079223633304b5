// The JSON check: lines that are one JSON value in valid UTF-8 pass, every
// other fails with its reason.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "jsoncheck.h"

namespace {

// Feeds jsonfault() a table of lines and compares the whole message, so the wording and the byte
// offset of each fault are both fixed. Changing where the parser moves its cursor can therefore
// break cases here.
struct JsonCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::string line;
  std::string fault;  // "" for a valid line
};
// gtest finds this overload by the argument's type and prints the name instead of the contents of
// the struct.
void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

class JsonCheck : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonCheck, Line) { EXPECT_EQ(jsonfault(GetParam().line), GetParam().fault); }

// Offsets count bytes from 0. In lone_low_surrogate the escape fills bytes 1 to 6 and is judged
// once read, hence 7; in bad_escape the cursor has already passed the x at 2, hence 3.
INSTANTIATE_TEST_SUITE_P(
    Lines, JsonCheck,
    ::testing::Values(
        JsonCase{"object", R"({"a": [1, -0.5e+3, true, false, null], "b": {}, "c": "x\"\\\/\b\f\n\r\t\u00e9"})", ""},
        JsonCase{"utf8_text", "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5\"", ""},
        JsonCase{"surrogate_pair", R"("\ud83c\udfb5")", ""},
        JsonCase{"raw_byte_a9", "\"\xA9\"", "byte that begins no UTF-8 sequence at 1"},
        JsonCase{"cut_sequence", "\"\xC3\"", "UTF-8 sequence cut short at 2"},
        JsonCase{"overlong", "\"\xE0\x80\xAF\"", "overlong UTF-8 sequence at 4"},
        JsonCase{"encoded_surrogate", "\"\xED\xA0\x80\"", "UTF-8 encoded surrogate at 4"},
        JsonCase{"lone_high_surrogate", R"("\ud83c")", "high surrogate escape without a low one at 7"},
        JsonCase{"lone_low_surrogate", R"("\udfb5")", "low surrogate escape without a high one at 7"},
        JsonCase{"control_character", "\"a\tb\"", "control character in a string at 2"},
        JsonCase{"bad_escape", R"("\x41")", "invalid escape at 3"},
        JsonCase{"leading_zero", "01", "text after the value at 1"},
        JsonCase{"trailing_comma", "[1,]", "invalid value at 3"},
        JsonCase{"missing_colon", R"({"a" 1})", "missing ':' at 5"},
        JsonCase{"single_quotes", "{'a': 1}", "object key is not a string at 1"},
        JsonCase{"two_values", "{} {}", "text after the value at 3"},
        JsonCase{"unterminated", "\"abc", "unterminated string at 4"},
        JsonCase{"empty", "", "invalid value at 0"}),
    [](const ::testing::TestParamInfo<JsonCase>& info) { return std::string(info.param.name); });

}  // namespace
