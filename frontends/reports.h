// The library's errors and warnings about one input file, as smfdump and
// smfcopy show them on standard error: with their place while a track is
// read, "NAME: track N, tick T: KIND: TEXT", else "NAME: KIND: TEXT"; a
// warning once a track, its repeats counted and told when the track ends,
// "NAME: track N: warning: TEXT (K more times)".
#ifndef NOTAFLUX_FRONTENDS_REPORTS_H
#define NOTAFLUX_FRONTENDS_REPORTS_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>

class PlacedReports {
public:
  // name: the input as messages name it.
  explicit PlacedReports(const char* name) : name_(name) {}

  // track: the track being read (1, 2, ...), or 0 outside the tracks;
  // tick: the reader's tick in it.
  void error(const char* text, int16_t track, uint32_t tick);
  void warning(const char* text, int16_t track, uint32_t tick);
  // Tells the repeats of the warnings still pending, by track and text.
  void flush();

private:
  void report(const char* kind, const char* text, int16_t track, uint32_t tick);

  const char* name_;
  std::map<std::pair<int16_t, std::string>, long> repeats_;
};

#endif
