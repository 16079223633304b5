// The timing of a vexolan recording: its duration and total ticks, the
// frame length, and the file position of a track time.
#include "framelayout.h"

#include <cstdint>

namespace {

// Truncation toward zero that stays defined for every value the timing
// arithmetic can produce.
int32_t truncated(long double value) {
  if (!(value < 2147483647.0L)) return INT32_MAX;
  if (value <= -2147483648.0L) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t durationms(int32_t inputlength, int32_t byterate) {
  if (byterate <= 0) return 0;
  return truncated(static_cast<long double>(inputlength) * 1000.0f / byterate);
}

int32_t totalticks(int32_t durationms, int32_t unitsperbeat, int32_t msperbeat) {
  if (msperbeat <= 0) return 0;
  return truncated(unitsperbeat * (static_cast<long double>(durationms) * 1000.0f) / msperbeat);
}

uint16_t framelength(int32_t inputlength) {
  return static_cast<uint16_t>(static_cast<uint32_t>(inputlength) / 65536u + 5u);
}

int32_t expectedposition(int32_t inputlength, int32_t totalticks, uint32_t now) {
  float pct = 0.0f;
  if (totalticks > 0) pct = static_cast<float>(static_cast<long double>(now) * 100.0f / totalticks);
  return truncated(static_cast<long double>(inputlength) * pct / 100.0f);
}
