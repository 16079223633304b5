// Hex fixtures for byte-exact tests.
#include "hex.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

// Converts between hex text and bytes for fixtures: unhex joins the digits in pairs, and hex
// prints bytes back as text.
static int digitvalue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Bytes unhex(const std::string& text) {
  Bytes out;
  // Holds a first digit until its partner arrives, with -1 for none: "4D" gives 4 * 16 + 13 = 77.
  int high = -1;
  for (char c : text) {
    int v = digitvalue(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

std::string hex(const uint8_t* data, size_t n) {
  std::string out;
  // Room for a blank, two digits and the terminating null.
  char piece[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(piece, sizeof piece, i ? " %02X" : "%02X", data[i]);
    out += piece;
  }
  return out;
}

std::string hex(const Bytes& bytes) { return hex(bytes.data(), bytes.size()); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
