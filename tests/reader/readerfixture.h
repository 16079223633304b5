// Fixture builders and a one-call read for the reader tests: a file is made
// from hex pieces, written to a TempDir file and read by a RecordingReader.
#ifndef NOTAFLUX_TEST_READERFIXTURE_H
#define NOTAFLUX_TEST_READERFIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "hex.h"
#include "recording.h"
#include "tempfile.h"

using Log = std::vector<std::string>;

inline Bytes be32(uint32_t v) {
  return Bytes{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
               static_cast<uint8_t>(v)};
}
inline Bytes be16(uint16_t v) { return Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

// "MThd", length 6, format, track count, division.
inline Bytes mthd(uint16_t format, uint16_t ntracks, uint16_t division = 96) {
  return unhex("4D 54 68 64 00 00 00 06") + be16(format) + be16(ntracks) + be16(division);
}
// "MTrk" with a length field; by default the length of the events given.
inline Bytes mtrk(const Bytes& events) { return unhex("4D 54 72 6B") + be32(static_cast<uint32_t>(events.size())) + events; }
inline Bytes mtrk(const Bytes& events, uint32_t length) { return unhex("4D 54 72 6B") + be32(length) + events; }

// A format 0 file, division 96, whose one track holds the events given.
inline Bytes onetrack(const std::string& events) { return mthd(0, 1) + mtrk(unhex(events)); }

struct Reading {
  int result = -1;
  Log log;
};

struct ReadOptions {
  uint16_t options = 0;
  int16_t mode = 0;
  bool logtime = true;
  bool logprogress = true;
};

// Reads the whole file with readfile() and returns the result and the log.
inline Reading readbytes(const Bytes& file, const ReadOptions& how = {}) {
  TempDir dir;
  std::string path = dir.file("in.mid", file);
  RecordingReader reader(path.c_str(), nullptr, how.mode);
  reader.options_ = how.options;
  reader.logtime = how.logtime;
  reader.logprogress = how.logprogress;
  Reading reading;
  reading.result = reader.readfile();
  reading.log = reader.log;
  return reading;
}

// Only what one track delivers: the log after its "track" line, without the
// closing "endtrack 1" and "endfile" of a successful read (result tells).
inline Reading readtrackevents(const std::string& events, uint16_t options = 0, bool logtime = false) {
  ReadOptions how;
  how.options = options;
  how.logtime = logtime;
  how.logprogress = false;
  Reading all = readbytes(onetrack(events), how);
  Reading events_only;
  events_only.result = all.result;
  size_t first = 0;
  while (first < all.log.size() && all.log[first].rfind("track ", 0) != 0) ++first;
  size_t last = all.log.size();
  if (all.result == 1 && last >= first + 3 && all.log[last - 1] == "endfile" && all.log[last - 2] == "endtrack 1")
    last -= 2;
  for (size_t i = first + 1; i < last; ++i) events_only.log.push_back(all.log[i]);
  return events_only;
}

#endif
