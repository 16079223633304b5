// TrackSchedule's memory and its building from a set of next times; the
// steps themselves are in line in the header.
#include "trackschedule.h"

#include <cstdlib>
#include <cstring>

namespace notaflux {
namespace detail {

TrackSchedule::~TrackSchedule() { std::free(tree_); }

bool TrackSchedule::reserve(int tracks) {
  std::free(tree_);
  tree_ = nullptr;
  capacity_ = 0;
  count_ = 0;
  if (tracks <= 0) return true;
  tree_ = static_cast<uint64_t*>(std::malloc(2 * static_cast<size_t>(tracks) * sizeof(uint64_t)));
  if (tree_ == nullptr) return false;
  capacity_ = tracks;
  return true;
}

void TrackSchedule::build(const uint32_t* times, const uint8_t* finished, int n) {
  count_ = n;
  occupied_ = 0;
  now_ = 0;
  std::memset(ring_, 0, sizeof ring_);
  // the ring from the earliest time on
  bool any = false;
  for (int i = 0; i < n; i++) {
    if (finished[i] || (any && times[i] >= base_)) continue;
    base_ = times[i];
    any = true;
  }
  for (int i = 0; i < n; i++) {
    uint64_t k = none;
    if (finished[i]) {
    } else if (fitsring(i, times[i])) {
      putring(i, times[i]);
    } else {
      k = key(times[i], i);
    }
    tree_[n + i] = k;
  }
  for (int at = n - 1; at >= 1; at--) {
    const uint64_t left = tree_[2 * at];
    const uint64_t right = tree_[2 * at + 1];
    tree_[at] = left < right ? left : right;
  }
}

}  // namespace detail
}  // namespace notaflux
