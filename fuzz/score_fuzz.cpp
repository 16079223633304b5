// Loads the input as a score and walks it with the callback reader (mode
// 0, large pauses read on): the two logs of scorediff.h must be equal,
// every event, value and tick, every error and warning. A difference is a
// finding: it is printed and the target aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <notaflux/smfscore.h>

#include "scorediff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  notaflux::SmfScore score;
  score.load(data, size);
  std::string difference = scorediff::firstdifference(scorediff::walklog(data, size), scorediff::scorelog(score));
  if (!difference.empty()) {
    std::fprintf(stderr, "score and reader part: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
