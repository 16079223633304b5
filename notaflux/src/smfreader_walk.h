// What the plain track walk and the merged walk both do at every event:
// take the delta time before it, and tell whether the share of data passed
// still is the one last reported.
#ifndef NOTAFLUX_SMFREADER_WALK_H
#define NOTAFLUX_SMFREADER_WALK_H

#include <notaflux/smfreader.h>

#include <cstdint>

#include "hints.h"

namespace notaflux {
namespace detail {

// The delta time at the read position. Most deltas are one byte, taken
// from the stream's window straight where it holds it.
NOTAFLUX_HOT_INLINE uint32_t readdelta(SmfReader& r) {
  const uint8_t* next = r.windowpeek(1);
  if (next != nullptr && next[0] < 0x80) {
    ++r.readpos_;
    r.varlensize_ = 1;
    return next[0];
  }
  return r.readvarlen();
}

// A share of length bytes in whole percent, and the counts of bytes passed
// [low, low + span) that give the same share, so that an event whose count
// lies there costs no division. Share p is had from p × length / 100 bytes
// on, rounded up; the product is formed in 64 bits, as 100 times a count
// overflows 32 bits from 42 MB on.
struct ShareSpan {
  int64_t low;
  uint64_t span;
  int16_t percent;
  bool holds(int64_t passed) const { return static_cast<uint64_t>(passed - low) < span; }
};

// passed >= 0 and length > 0; passed beyond length counts as all of it.
inline ShareSpan sharespan(int64_t passed, int64_t length) {
  int64_t percent = passed * 100 / length;
  if (percent > 100) percent = 100;
  const int64_t low = percent == 0 ? 0 : (percent * length + 99) / 100;
  const int64_t high = percent == 100 ? INT64_MAX : ((percent + 1) * length + 99) / 100;
  return {low, static_cast<uint64_t>(high - low), static_cast<int16_t>(percent)};
}

}  // namespace detail
}  // namespace notaflux

#endif
