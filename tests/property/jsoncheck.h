// Whether a line is one JSON value (RFC 8259) in valid UTF-8: the grammar
// in full, strings without raw control characters, escapes that name
// whole characters (a surrogate only in a pair), and bytes that form
// UTF-8 sequences of their shortest form for scalar values.
#ifndef NOTAFLUX_TEST_JSONCHECK_H
#define NOTAFLUX_TEST_JSONCHECK_H

#include <string>

// Empty when valid, else what is wrong and at which byte.
std::string jsonfault(const std::string& line);

#endif
