// Hex fixtures: bytes written as "4D 54 68 64" text, and back.
#ifndef NOTAFLUX_TEST_HEX_H
#define NOTAFLUX_TEST_HEX_H

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Parses hex digit pairs; blanks, newlines and '|' between them are ignored.
Bytes unhex(const std::string& text);
// Upper-case digit pairs separated by single blanks.
std::string hex(const Bytes& bytes);
std::string hex(const uint8_t* data, size_t n);
// Concatenation, for building fixtures piece by piece.
Bytes operator+(Bytes a, const Bytes& b);

#endif
