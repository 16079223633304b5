// TrackSchedule: which of a number of tracks comes next, by the time of its
// next event (the earliest first, the lowest track among equals). It knows
// nothing of files: the merged reader tells it each track's next time and
// whether the track is finished, and it hands the tracks back in order.
#ifndef NOTAFLUX_TRACKSCHEDULE_H
#define NOTAFLUX_TRACKSCHEDULE_H

#include <cstdint>

namespace notaflux {
namespace detail {

// A track's place is its key: the time in the high word, the track in the
// low word, so that the smallest key is the track due next. A track waits in
// one of two places, in one of them at most:
//
// - the ring, for tracks 0 to 63 whose next time lies in [base, base + 64):
//   a bit per track in the slot of that time (time mod 64), and a bit per
//   slot in use. In dense files nearly every track waits here, and taking
//   one out or putting it back is a few bit operations.
// - the tree, for every other track: a tournament whose root tree[1] is
//   its smallest key, track i's leaf being tree[count + i] and every node
//   the smaller of its two below; a leaf holds none while its track waits
//   in the ring or takes no part.
//
// The ring's times are numbers in [base, base + 64), none wrapped around,
// so its earliest entry compares with the tree's root as a key; base moves
// on to each time taken (take) where that keeps them so.
//
// A time step goes: first() gives the track due next and its time; take()
// opens that time; nextat() hands out the tracks due then in track order,
// each taken out of the schedule; readmit() or leaveout() puts each back
// with its next time or keeps it out; close() ends the step.
class TrackSchedule {
public:
  static const uint64_t none = UINT64_MAX;

  TrackSchedule() = default;
  ~TrackSchedule();
  TrackSchedule(const TrackSchedule&) = delete;
  TrackSchedule& operator=(const TrackSchedule&) = delete;

  // Room for up to tracks tracks; false without the memory.
  bool reserve(int tracks);
  int capacity() const { return capacity_; }
  int count() const { return count_; }

  static uint64_t key(uint32_t when, int track) {
    return static_cast<uint64_t>(when) << 32 | static_cast<uint32_t>(track);
  }
  static uint32_t timeof(uint64_t k) { return static_cast<uint32_t>(k >> 32); }
  static int trackof(uint64_t k) { return static_cast<int>(static_cast<uint32_t>(k)); }

  // Every track of the n (at most capacity()) anew: track i at times[i],
  // or nowhere where finished[i] is set. The ring reaches on from the
  // earliest time.
  void build(const uint32_t* times, const uint8_t* finished, int n);

  // The smallest key, or none; inring: the track waits in the ring.
  uint64_t first(bool& inring) const {
    const uint64_t fromring = ringfirst();
    const uint64_t fromtree = tree_[1];
    inring = fromring < fromtree;
    return inring ? fromring : fromtree;
  }

  // Opens the step at time when, the time of first() (or any time no
  // track waits before): the ring's tracks due then leave it together, for
  // nextat to hand out, and the ring reaches on from this time.
  void take(uint32_t when) {
    when_ = when;
    now_ = 0;
    const int slot = static_cast<int>(when % ringspan);
    if (when >= base_ && when - base_ < ringspan) {
      now_ = ring_[slot];
      ring_[slot] = 0;
      occupied_ &= ~bit(slot);
    }
    if (when > base_ || occupied_ == 0) base_ = when;
  }

  // The next track due at the open step's time, in track order, the ring's
  // and the tree's merged, taken out of the schedule; -1 when none is left.
  // intree: its leaf still holds its key, for readmit or leaveout to clear
  // (so that until then the tree's root is not yet the next one due).
  int nextat(bool& intree) {
    const uint64_t top = tree_[1];
    intree = top != none && timeof(top) == when_ &&
             (now_ == 0 || static_cast<uint32_t>(top) < static_cast<uint32_t>(lowestbit(now_)));
    if (intree) return trackof(top);
    if (now_ == 0) return -1;
    const int i = lowestbit(now_);
    now_ &= now_ - 1;
    return i;
  }

  // Puts track i, taken out of its place, back at time when, or nowhere
  // where finished.
  void readmit(int i, uint8_t finished, uint32_t when, bool intree) {
    if (finished) {
      if (intree) setleaf(i, none);
    } else if (fitsring(i, when)) {
      putring(i, when);
      if (intree) setleaf(i, none);
    } else {
      setleaf(i, key(when, i));
    }
  }

  // Keeps track i, taken out of its place, out of the schedule.
  void leaveout(int i, bool intree) {
    if (intree) setleaf(i, none);
  }

  // Takes track i out of the place that first() found it at (key k), for
  // readmit to put it elsewhere.
  void takeout(uint64_t k, bool inring) {
    if (inring) dropring(trackof(k), timeof(k));
  }

  // Ends the step: the open time's tracks not handed out (an event failed)
  // wait where they were.
  void close() {
    if (now_ == 0) return;
    const int slot = static_cast<int>(when_ % ringspan);
    ring_[slot] |= now_;
    occupied_ |= bit(slot);
    now_ = 0;
  }

private:
  static const int ringtracks = 64;
  static const uint32_t ringspan = 64;

  static uint64_t bit(int n) { return static_cast<uint64_t>(1) << n; }
  static int lowestbit(uint64_t bits) {
#if defined(__GNUC__)
    return __builtin_ctzll(bits);
#else
    int n = 0;
    for (; !(bits & 1); bits >>= 1) n++;
    return n;
#endif
  }

  // Sets track i's leaf to k and the nodes above it to match.
  void setleaf(int i, uint64_t k) {
    int at = count_ + i;
    tree_[at] = k;
    for (; at > 1; at >>= 1) {
      const uint64_t other = tree_[at ^ 1];
      k = other < k ? other : k;
      tree_[at >> 1] = k;
    }
  }

  // (a time before base wraps around to a difference beyond the span)
  bool fitsring(int i, uint32_t when) const { return i < ringtracks && when - base_ < ringspan; }

  void putring(int i, uint32_t when) {
    ring_[when % ringspan] |= bit(i);
    occupied_ |= bit(static_cast<int>(when % ringspan));
  }

  void dropring(int i, uint32_t when) {
    const int slot = static_cast<int>(when % ringspan);
    ring_[slot] &= ~bit(i);
    if (ring_[slot] == 0) occupied_ &= ~bit(slot);
  }

  // The ring's smallest key: its earliest slot from base on, the lowest
  // track there.
  uint64_t ringfirst() const {
    if (occupied_ == 0) return none;
    const unsigned turn = base_ % ringspan;
    const uint64_t fromhere = occupied_ >> turn | occupied_ << ((ringspan - turn) % ringspan);
    const uint32_t when = base_ + static_cast<uint32_t>(lowestbit(fromhere));
    return key(when, lowestbit(ring_[when % ringspan]));
  }

  uint64_t* tree_ = nullptr;  // [1, 2 × count_)
  int capacity_ = 0;
  int count_ = 0;
  uint32_t base_ = 0;
  uint64_t occupied_ = 0;  // bit s: ring_[s] holds a track
  uint64_t ring_[ringspan] = {};
  // the open step: its time and its ring tracks not yet handed out
  uint32_t when_ = 0;
  uint64_t now_ = 0;
};

}  // namespace detail
}  // namespace notaflux

#endif
