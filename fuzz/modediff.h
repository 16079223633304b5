// Where two recording-reader logs of one file, read held whole in memory
// (mode 1) and through a 1024-byte window (mode 0), may part.
//
// Under 1024 bytes both read the whole file in one window, and the logs
// agree line for line, with one exception: mode 1's buffer is exactly the
// file's size, so a request for more bytes than the file has is refused as
// larger than the buffer ("midi event larger than internal bufsize
// ignored", a warning) where mode 0 runs into the end of the data
// ("unexpected end of file", an error); from there on the reads go apart.
//
// From 1024 bytes on, the window also decides what the channel look-ahead
// sees (a track's channel), which events are held in memory and which are
// left in the file, and how far the header search looks (start positions 0
// to 2041 through the window, the whole file held in memory). A tempo event
// left in the file sets no tempo, so from there on the millisecond clock,
// and with it the detection of long pauses, may differ too. Above 32767
// bytes both modes read through the window and agree again.
#ifndef NOTAFLUX_FUZZ_MODEDIFF_H
#define NOTAFLUX_FUZZ_MODEDIFF_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace modediff {

inline bool startswith(const std::string& line, const char* prefix) {
  return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// A log line that begins a new step of the track walk: the lines of one
// event end where one of these comes.
inline bool walkstep(const std::string& line) {
  return startswith(line, "progress ") || startswith(line, "time ") || startswith(line, "largepause ") ||
         startswith(line, "endtrack ") || line == "endfile";
}

inline bool leftinfile(const std::string& line) {
  return startswith(line, "filemeta ") || startswith(line, "filesysex ") || startswith(line, "fileevent ");
}

// "track n length channel": the same track, seen by a look-ahead of
// another reach.
inline bool sametrackframe(const std::string& a, const std::string& b) {
  if (!startswith(a, "track ") || !startswith(b, "track ")) return false;
  size_t cut = a.rfind(' ');
  return cut == b.rfind(' ') && a.compare(0, cut, b, 0, cut) == 0;
}

inline bool bufferrefusal(const std::string& whole, const std::string& windowed) {
  return whole == "warning midi event larger than internal bufsize ignored" &&
         windowed == "error unexpected end of file";
}

// Position of the first "MThd" in the file, or -1.
inline long headertag(const std::vector<uint8_t>& file) {
  static const uint8_t tag[4] = {'M', 'T', 'h', 'd'};
  auto it = std::search(file.begin(), file.end(), tag, tag + 4);
  return it == file.end() ? -1 : static_cast<long>(it - file.begin());
}

// Empty when the two logs agree but for what the window explains; else a
// description of the first difference that it does not explain.
inline std::string unexplained(const std::vector<std::string>& whole, const std::vector<std::string>& windowed,
                               const std::vector<uint8_t>& file) {
  const bool windowsdiffer = file.size() >= 1024 && file.size() <= 32767;
  if (windowsdiffer && !windowed.empty() && windowed[0] == "error missing midi header MThd" &&
      headertag(file) > 2041)
    return "";
  size_t i = 0, j = 0;
  while (i < whole.size() && j < windowed.size()) {
    if (whole[i] == windowed[j]) {
      ++i, ++j;
      continue;
    }
    if (bufferrefusal(whole[i], windowed[j])) return "";
    if (windowsdiffer && sametrackframe(whole[i], windowed[j])) {
      ++i, ++j;
      continue;
    }
    if (windowsdiffer && leftinfile(windowed[j])) {
      if (startswith(windowed[j], "filemeta 51 ")) return "";
      // One event, delivered in two forms: skip its lines on both sides.
      do ++i; while (i < whole.size() && !walkstep(whole[i]));
      do ++j; while (j < windowed.size() && !walkstep(windowed[j]));
      continue;
    }
    return "line " + std::to_string(i + 1) + ": \"" + whole[i] + "\" held whole, \"" + windowed[j] +
           "\" through the window";
  }
  if (i < whole.size()) return "held whole goes on with \"" + whole[i] + "\"";
  if (j < windowed.size()) return "through the window goes on with \"" + windowed[j] + "\"";
  return "";
}

}  // namespace modediff

#endif
