// Placed and collapsed reports of a file's errors and warnings.
#include "reports.h"

#include "cli.h"

void PlacedReports::error(const char* text, int16_t track, uint32_t tick) { report("error", text, track, tick); }

void PlacedReports::warning(const char* text, int16_t track, uint32_t tick) {
  // Outside the tracks nothing is counted, so each repeat is shown at once.
  if (track <= 0) {
    report("warning", text, track, tick);
    return;
  }
  // The key holds the text itself, not its pointer, so equal texts share a count; a new entry
  // starts at 0.
  long& seen = repeats_[{track, text}];
  if (seen++ == 0) report("warning", text, track, tick);
}

void PlacedReports::flush() {
  for (const auto& r : repeats_) {
    // The count includes the warning already shown: 1 adds nothing, 5 gives "(4 more times)".
    if (r.second < 2) continue;
    std::string text = r.first.second + " (" + std::to_string(r.second - 1) + " more times)";
    std::string place = std::string(name_) + ": track " + std::to_string(r.first.first);
    reportproblem(place.c_str(), "warning", text.c_str());
  }
  // Counting starts afresh, so a later warning with the same track and text is shown again.
  repeats_.clear();
}

void PlacedReports::report(const char* kind, const char* text, int16_t track, uint32_t tick) {
  if (track <= 0) {
    reportproblem(name_, kind, text);
    return;
  }
  std::string place = std::string(name_) + ": track " + std::to_string(track) + ", tick " + std::to_string(tick);
  reportproblem(place.c_str(), kind, text);
}
