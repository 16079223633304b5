// Standard MIDI Files built from hex text: chunks with their lengths, and
// a whole file of tracks given as hex events.
#ifndef NOTAFLUX_TEST_SMFBYTES_H
#define NOTAFLUX_TEST_SMFBYTES_H

#include <cstdint>
#include <string>
#include <vector>

#include "hex.h"

inline Bytes bigendian16(uint16_t v) { return Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

// A chunk: its four-letter tag, its length, its bytes.
inline Bytes chunk(const char* tag, const Bytes& body) {
  uint32_t n = static_cast<uint32_t>(body.size());
  Bytes b(tag, tag + 4);
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(n >> shift));
  return b + body;
}

// A file of the tracks given as hex events; with close, each track ends
// with an end-of-track event at delta 0.
inline Bytes smffile(uint16_t format, uint16_t division, const std::vector<std::string>& tracks, bool close = true) {
  Bytes f = chunk("MThd", bigendian16(format) + bigendian16(static_cast<uint16_t>(tracks.size())) +
                              bigendian16(division));
  for (const std::string& t : tracks) f = f + chunk("MTrk", unhex(t) + (close ? unhex("00 FF 2F 00") : Bytes{}));
  return f;
}

#endif
