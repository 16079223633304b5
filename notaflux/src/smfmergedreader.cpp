// SmfMergedReader: frames every track once, then walks all of them side by
// side through the one input stream, seeking to each track's next event.
// Per track it keeps where that event lies, when it falls and the track's
// running status; parsing and callbacks are the plain reader's.
#include <notaflux/smfmergedreader.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <cerrno>

#include <unistd.h>
#endif

#include "hints.h"
#include "overrideprobe.h"
#include "smfreader_events.h"

namespace notaflux {

namespace {

const uint32_t largedelta = 0x1000000;  // deltas from here on are unrealistic pauses
const int32_t lastposition = INT32_MAX;

// Position just past a track's data. A length field that points beyond
// what a signed 32-bit position can hold cannot end inside the file, so
// the end is held at the largest position instead of wrapping around to a
// negative one.
int32_t trackend(int32_t start, uint32_t length) {
  int64_t end = static_cast<int64_t>(start) + length;
  return end > lastposition ? lastposition : static_cast<int32_t>(end);
}

// n bytes of the file from pos on. Where the FILE has a descriptor, by
// pread: one system call, where a seek and a read through the FILE make
// three (stdio reads up to its block boundary first). The FILE's position
// is left as it was, which the stream does not rely on: after a window is
// filled it seeks before its own next read. Anything short of n bytes goes
// the way through the FILE, which then reports the failure as before.
bool readat(FILE* file, int32_t pos, uint8_t* data, uint16_t n) {
#if defined(__unix__) || defined(__APPLE__)
  const int fd = fileno(file);
  if (fd >= 0) {
    size_t got = 0;
    while (got < n) {
      const ssize_t part = pread(fd, data + got, n - got, static_cast<off_t>(pos) + static_cast<off_t>(got));
      if (part > 0) got += static_cast<size_t>(part);
      else if (part < 0 && errno == EINTR) continue;
      else break;
    }
    if (got == n) return true;
  }
#endif
  return std::fseek(file, pos, SEEK_SET) == 0 && std::fread(data, n, 1, file) == 1;
}

template <class T>
T* allocate(int16_t count) {
  return static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(count)));
}

template <class T>
void release(T*& block) {
  std::free(block);
  block = nullptr;
}

}  // namespace

// Windows over the file for the tracks being walked, reused round-robin by
// track number when there are more tracks than windows, so that their
// memory stays the same whatever the file (512 KB at most). Each holds
// 16 KB, which needs a quarter of the system calls of 4 KB windows (5 %
// less time on a dense 17-track file). A window only caches bytes of
// the file: which track's window serves a read changes how often the file
// is read, never what the reader gets.
//
// While the byte readers may take from the stream's window straight, the
// window of the track being delivered stands in for it during a time step:
// the stream's buffer_, bufpos_ and buffill_ show a view of at most
// bufsize_ bytes of the track's window, so that the readers' short cut
// hands out exactly what peek would (peek refuses more than bufsize_ bytes
// at once), and the stream's own window waits aside until the step ends.
// The view lies so that bufsize_ bytes from its start stay inside the
// window's memory: the stream's access, should anyone call it directly,
// reloads at most that many there. Whether that happened shows in the view
// no longer being the one put up, and the window is then taken as empty.
struct SmfMergedReader::TrackWindows {
  static const int most = 32;
  static const uint16_t size = 16384;
  struct Window {
    int32_t pos;
    uint16_t fill;
    // the window's view: where it starts and how many bytes it shows
    uint16_t viewfill;
    int32_t viewpos;
    uint8_t* viewdata;
    uint8_t data[size];
  };
  uint8_t active;   // set while a time step delivers its events
  uint8_t showing;  // the stream's own window is set aside for a view
  int count;
  // the stream's own window while it is set aside
  uint8_t* ownbuffer;
  int32_t ownpos;
  uint16_t ownfill;
  Window* shown;  // the window whose view stands in the stream's place
  Window window[most];

  static void prepare(SmfMergedReader& r);

  Window& of(int track) { return window[NOTAFLUX_USUALLY(track < count) ? track : track % count]; }

  // Sets the stream's own window aside, for views to take its place.
  void setaside(SmfMergedReader& r) {
    if (showing || r.buffer_ == nullptr || r.bufsize_ > size) return;
    ownbuffer = r.buffer_;
    ownpos = r.bufpos_;
    ownfill = r.buffill_;
    shown = nullptr;
    showing = 1;
  }

  // A window whose view was reloaded behind its back no longer holds the
  // bytes it records. (A reload to the same place and length brings the
  // same bytes, and the stream's access keeps its buffer where it is.)
  void settle(const SmfMergedReader& r) {
    if (NOTAFLUX_SELDOM(shown != nullptr && (r.bufpos_ != shown->viewpos || r.buffill_ != shown->viewfill))) forget();
  }

  NOTAFLUX_OUTOFLINE void forget() {
    shown->fill = 0;
    shown->viewfill = 0;
    shown = nullptr;
  }

  // Places w's view from the read position on, as far as w holds the file
  // and at most bufsize_ bytes; it starts earlier where the rest of w's
  // memory would be shorter than bufsize_, and is empty where w does not
  // hold the read position (the next read then goes to peek).
  static NOTAFLUX_OUTOFLINE void place(const SmfMergedReader& r, Window& w) {
    const int room = size - r.bufsize_;
    int32_t start = r.readpos_;
    if (start < w.pos) start = w.pos;
    else if (start - w.pos > room) start = w.pos + room;
    const int32_t held = w.pos + w.fill - start;
    w.viewpos = start;
    w.viewfill = held <= 0 ? 0 : held < r.bufsize_ ? static_cast<uint16_t>(held) : r.bufsize_;
    w.viewdata = w.data + (start - w.pos);
  }

  // Puts w's view in the stream's place, placed anew unless it still holds
  // the read position (the usual case, written out first so that it runs
  // straight through).
  NOTAFLUX_HOT_INLINE void show(SmfMergedReader& r, Window& w) {
    settle(r);
    if (NOTAFLUX_USUALLY(static_cast<uint32_t>(r.readpos_) - static_cast<uint32_t>(w.viewpos) < w.viewfill)) {
      mount(r, w);
      return;
    }
    place(r, w);
    mount(r, w);
  }

  void mount(SmfMergedReader& r, Window& w) {
    // read before the stores, which the compiler cannot tell apart from w
    uint8_t* const data = w.viewdata;
    const int32_t pos = w.viewpos;
    const uint16_t fill = w.viewfill;
    shown = &w;
    r.buffer_ = data;
    r.bufpos_ = pos;
    r.buffill_ = fill;
  }

  // Gives the stream its own window back.
  void putback(SmfMergedReader& r) {
    if (!showing) return;
    settle(r);
    r.buffer_ = ownbuffer;
    r.bufpos_ = ownpos;
    r.buffill_ = ownfill;
    shown = nullptr;
    showing = 0;
  }
};

// The order of the walk: the tracks by their next events' keys (the time
// in the high word, the index in the low word; a finished track takes no
// part), the smallest first, so that the next track due is the one a scan
// of the arrays would find: the earliest time, the lowest index among
// equals. The keys are held in two places, a track in one of them at most:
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
// so its earliest entry compares with the tree's root as a key, and base
// moves on to each step's time where that keeps them so.
//
// Both are built from what nexttime_ and finished_ held (seentime,
// seenfinished); as those arrays are public, a step that finds them
// changed (by a subclass's mergestep, say) builds them anew first.
//
// The share of the longest track passed is kept with the positions that
// give it, so that most events cost no division; the clock's short steps
// under the tempo last seen likewise.
struct SmfMergedReader::Order {
  static const uint64_t none = UINT64_MAX;
  static const int ringtracks = 64;
  static const uint32_t ringspan = 64;
  int tracks;  // the arrays' length
  int count;   // the tracks that the order was built from
  uint8_t built;
  uint8_t directpeek;   // peek is the merged reader's own (the probe's answer at beginmerge)
  uint8_t directevent;  // and readevent SmfReader's
  uint8_t walking;      // the reading arrangements of the walk stand (enter, leave)
  uint8_t ownstep;      // mergestep is the reader's own
  uint8_t owntime;      // time is SmfReader's, which does nothing, and is not called
  // the windows whose views stand in the stream's place while walking
  // (enter, leave), so that an event asks one question for both
  TrackWindows* viewing;
  uint32_t base;
  uint64_t occupied;  // bit s: ring[s] holds a track
  uint64_t ring[ringspan];
  int32_t percentend;
  uint32_t percentlength;
  int64_t percentlow;
  int64_t percenthigh;
  int16_t percent;
  // the clock's step for deltas below clocksteps under the pair last seen
  static const uint32_t clocksteps = 16;
  uint32_t clocktempo;
  uint32_t clockdivisor;
  uint32_t clockmillis[clocksteps];
  uint32_t clockrest[clocksteps];
  uint64_t* tree;  // [1, 2 × count)
  uint32_t* seentime;
  uint8_t* seenfinished;

  static Order* make(int16_t tracks) {
    const size_t head = (sizeof(Order) + 7) & ~static_cast<size_t>(7);
    const size_t n = static_cast<size_t>(tracks);
    const size_t nodes = 2 * n * sizeof(uint64_t);
    uint8_t* block = static_cast<uint8_t*>(std::malloc(head + nodes + n * (sizeof(uint32_t) + 1)));
    if (block == nullptr) return nullptr;
    Order* o = reinterpret_cast<Order*>(block);
    std::memset(o, 0, sizeof(Order));
    o->tracks = tracks;
    o->tree = reinterpret_cast<uint64_t*>(block + head);
    o->seentime = reinterpret_cast<uint32_t*>(block + head + nodes);
    o->seenfinished = block + head + nodes + n * sizeof(uint32_t);
    return o;
  }

  static uint64_t key(uint32_t when, int track) {
    return static_cast<uint64_t>(when) << 32 | static_cast<uint32_t>(track);
  }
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
    int at = count + i;
    tree[at] = k;
    for (; at > 1; at >>= 1) {
      const uint64_t other = tree[at ^ 1];
      k = other < k ? other : k;
      tree[at >> 1] = k;
    }
  }

  // (a time before base wraps around to a difference beyond the span)
  bool fitsring(int i, uint32_t when) const { return i < ringtracks && when - base < ringspan; }

  void putring(int i, uint32_t when) {
    ring[when % ringspan] |= bit(i);
    occupied |= bit(static_cast<int>(when % ringspan));
  }

  void dropring(int i, uint32_t when) {
    const int slot = static_cast<int>(when % ringspan);
    ring[slot] &= ~bit(i);
    if (ring[slot] == 0) occupied &= ~bit(slot);
  }

  // The ring's smallest key: its earliest slot from base on, the lowest
  // track there.
  uint64_t ringfirst() const {
    if (occupied == 0) return none;
    const unsigned turn = base % ringspan;
    const uint64_t fromhere = occupied >> turn | occupied << ((ringspan - turn) % ringspan);
    const uint32_t when = base + static_cast<uint32_t>(lowestbit(fromhere));
    return key(when, lowestbit(ring[when % ringspan]));
  }

  // Puts track i, taken out of its place, back with what the arrays hold
  // for it; intree: its leaf still holds the key it was found by.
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

  bool current(const SmfMergedReader& r, int n) const {
    if (!built || count != n) return false;
    const size_t bytes = static_cast<size_t>(n);
    return std::memcmp(seentime, r.nexttime_, bytes * sizeof(uint32_t)) == 0 &&
           std::memcmp(seenfinished, r.finished_, bytes) == 0;
  }

  void build(const SmfMergedReader& r, int n) {
    count = n;
    occupied = 0;
    std::memset(ring, 0, sizeof ring);
    // the ring from the earliest time on
    bool any = false;
    for (int i = 0; i < n; i++) {
      seentime[i] = r.nexttime_[i];
      seenfinished[i] = r.finished_[i];
      if (r.finished_[i] || (any && r.nexttime_[i] >= base)) continue;
      base = r.nexttime_[i];
      any = true;
    }
    for (int i = 0; i < n; i++) {
      const uint32_t when = seentime[i];
      uint64_t k = none;
      if (seenfinished[i]) {
      } else if (fitsring(i, when)) {
        putring(i, when);
      } else {
        k = key(when, i);
      }
      tree[n + i] = k;
    }
    for (int at = n - 1; at >= 1; at--) {
      const uint64_t left = tree[2 * at];
      const uint64_t right = tree[2 * at + 1];
      tree[at] = left < right ? left : right;
    }
    built = 1;
  }

  // The next track due, its entry brought up to date first where a
  // callback finished it or moved it on behind the order's back; inring:
  // it waits in the ring.
  NOTAFLUX_HOT_INLINE uint64_t due(const SmfMergedReader& r, bool& inring) {
    for (;;) {
      const uint64_t fromring = ringfirst();
      const uint64_t fromtree = tree[1];
      inring = fromring < fromtree;
      const uint64_t top = inring ? fromring : fromtree;
      if (top == none) return none;
      const int i = static_cast<int>(static_cast<uint32_t>(top));
      const uint32_t when = static_cast<uint32_t>(top >> 32);
      if (!r.finished_[i] && r.nexttime_[i] == when) return top;
      seentime[i] = r.nexttime_[i];
      seenfinished[i] = r.finished_[i];
      if (inring) dropring(i, when);
      readmit(i, r.finished_[i], r.nexttime_[i], !inring);
    }
  }

  // SmfReader::advancetime(delta), for the common case in line: a delta of
  // fewer than clocksteps ticks on a clock whose rest is in range. Each
  // tick lasts tempo_ / millidivisor_ ms; the table holds, for every such
  // delta, the whole milliseconds and the rest (in 1/millidivisor_ ms) of
  // that many ticks, so that the step is one addition with at most one
  // carry, as advancetime takes it. Every other delta goes to advancetime.
  NOTAFLUX_HOT_INLINE void advanceclock(SmfReader& r, uint32_t delta) {
    const uint32_t divisor = static_cast<uint32_t>(r.millidivisor_);
    if (delta >= clocksteps || divisor == 0 || r.millirest_ >= divisor) {
      r.advancetime(delta);
      return;
    }
    if (r.tempo_ != clocktempo || divisor != clockdivisor) tabulateclock(r.tempo_, divisor);
    // Without a branch: whether the rest carries is as good as random.
    const uint64_t rest = static_cast<uint64_t>(r.millirest_) + clockrest[delta];
    const uint32_t carry = rest >= divisor ? 1 : 0;
    r.curmillis_ += clockmillis[delta] + carry;
    r.millirest_ = static_cast<uint32_t>(rest - static_cast<uint64_t>(carry) * divisor);
  }

  NOTAFLUX_OUTOFLINE void tabulateclock(uint32_t tempo, uint32_t divisor) {
    clocktempo = tempo;
    clockdivisor = divisor;
    const uint32_t quotient = tempo / divisor;
    const uint64_t remainder = tempo % divisor;
    for (uint32_t ticks = 0; ticks < clocksteps; ticks++) {
      const uint64_t part = remainder * ticks;
      clockmillis[ticks] = ticks * quotient + static_cast<uint32_t>(part / divisor);
      clockrest[ticks] = static_cast<uint32_t>(part % divisor);
    }
  }

  // Takes up the reading arrangements of the walk at its first time step:
  // the tracks' windows, and with the short cuts the views and the byte
  // readers' direct path. They stay from step to step (a window only
  // caches the file) until the walk ends, or the stream closes or opens.
  void enter(SmfMergedReader& r) {
    if (walking) return;
    walking = 1;
    if (r.windows_) {
      r.windows_->active = 1;
      if (directpeek) r.windows_->setaside(r);
      if (r.windows_->showing) viewing = r.windows_;
    }
    if (directpeek) r.setdirectpeek(true);
  }

  void leave(SmfMergedReader& r) {
    if (!walking) return;
    walking = 0;
    viewing = nullptr;
    if (r.windows_) {
      r.windows_->putback(r);
      r.windows_->active = 0;
    }
    if (directpeek) r.setdirectpeek(false);
  }

  // Own: readevent and time are known to be SmfReader's (directevent,
  // owntime), so that no event asks again.
  template <bool Checked, bool Own>
  NOTAFLUX_HOT_INLINE int step(SmfMergedReader& r, int n);

  // readfile's steps, one after the other, until one fails or the walk ends
  template <bool Own>
  void walk(SmfMergedReader& r, int n) {
    while (!r.trackdone_ && !r.stopped_) {
      if (!step<false, Own>(r, n)) break;
    }
  }

  // Share of the longest track's data already passed, in percent, formed in
  // 64 bits: the product with 100 overflows 32 bits once a track passes
  // 42 MB. The track starts at end - length. Where the end was held at the
  // largest position that start lies too early (at 0 at the least), and the
  // share runs ahead by at most the part of the length beyond that position.
  // Share p is had from p × length / 100 bytes passed on, rounded up.
  int16_t percentat(int32_t nextpos, int32_t endpos, uint32_t length) {
    if (endpos == percentend && length == percentlength && nextpos >= percentlow && nextpos < percenthigh)
      return percent;
    int64_t start = std::max<int64_t>(static_cast<int64_t>(endpos) - length, 0);
    int64_t passed = std::max<int64_t>(nextpos - start, 0);
    int64_t share = passed * 100 / length;
    // a delta time that runs over the track's end can put nextpos past it
    if (share > 100) share = 100;
    percentend = endpos;
    percentlength = length;
    percentlow = share == 0 ? INT64_MIN : start + (share * length + 99) / 100;
    percenthigh = share == 100 ? INT64_MAX : start + ((share + 1) * length + 99) / 100;
    percent = static_cast<int16_t>(share);
    return percent;
  }

  // Delivers the next event of track index i, due at time when, and moves
  // the track on to the event after it. Returns 0 when the event failed.
  template <bool Own>
  NOTAFLUX_HOT_INLINE int deliver(SmfMergedReader& r, int i, uint32_t when) {
    // a stop raised by the last event's callback fails this one at once,
    // before any progress is reported for it
    if (r.stopped_) return 0;
    if (i == r.longest_ && r.longestlength_ > 0) {
      int16_t share = percentat(r.nextpos_[i], r.endpos_[i], r.longestlength_);
      if (r.lastpercent_ < share) {
        r.lastpercent_ = share;
        r.progress(share);
      }
    }
    r.curtrack_ = static_cast<int16_t>(i + 1);
    r.runningstatus_ = r.laststatus_[i];
    if (r.nextpos_[i] >= 0) r.readpos_ = r.nextpos_[i];  // seek
    r.curticks_ = when;
    if (viewing != nullptr) viewing->show(r, viewing->of(i));
    const int32_t end = r.endpos_[i];
    // SmfReader's own readevent, parsed in line.
    if ((Own || directevent ? detail::smfparse::parseevent(r, end) : r.readevent(end)) <= 0) {
      r.stopped_ = 1;
      return 0;
    }
    if (r.trackdone_ || r.endpos_[i] <= r.readpos_) {
      r.finished_[i] = 1;
      return 1;
    }
    r.laststatus_[i] = r.runningstatus_;
    // Most deltas are one byte.
    uint32_t delta;
    const uint8_t* next = r.windowpeek(1);
    if (next != nullptr && next[0] < 0x80) {
      delta = next[0];
      ++r.readpos_;
      r.varlensize_ = 1;
    } else {
      delta = r.readvarlen();
    }
    r.nexttime_[i] += delta;
    // a far event stays pending: the other tracks go on meanwhile
    if (delta >= largedelta) r.largepause(static_cast<int32_t>(delta));
    r.nextpos_[i] = r.readpos_;
    return 1;
  }
};

SmfMergedReader::SmfMergedReader(const char* name, FILE* file, int16_t mode)
    : SmfReader(nullptr, nullptr, 0),
      nextpos_(nullptr),
      endpos_(nullptr),
      nexttime_(nullptr),
      finished_(nullptr),
      laststatus_(nullptr),
      longest_(0),
      longestlength_(0),
      windows_(nullptr),
      order_(nullptr),
      mergedpeek_(0),
      mergedreadevent_(0),
      mergedstep_(0),
      mergedtime_(0) {
  // While this constructor runs, the object's virtual table is this class's.
  mergedpeek_ = peekentry(*this);
  mergedreadevent_ = readevententry(*this);
  mergedstep_ = mergestepentry(*this);
  mergedtime_ = timeentry(*this);
  open(name, file, mode);
}

SmfMergedReader::~SmfMergedReader() { freetracks(); }

void SmfMergedReader::freetracks() {
  if (order_) order_->leave(*this);
  release(windows_);
  release(order_);
  release(nextpos_);
  release(endpos_);
  release(nexttime_);
  release(finished_);
  release(laststatus_);
  ntracks_ = 0;
}

void SmfMergedReader::close() {
  if (order_) order_->leave(*this);
  SmfReader::close();
}

int SmfMergedReader::open(const char* name, FILE* file, int16_t mode) {
  if (order_) order_->leave(*this);
  int result = SmfReader::open(name, file, mode);
  freetracks();
  if (!readheader()) return 0;
  if (ntracks_ <= 0) {
    ntracks_ = 0;
    return result;
  }
  nextpos_ = allocate<int32_t>(ntracks_);
  endpos_ = allocate<int32_t>(ntracks_);
  nexttime_ = allocate<uint32_t>(ntracks_);
  finished_ = allocate<uint8_t>(ntracks_);
  laststatus_ = allocate<int16_t>(ntracks_);
  order_ = Order::make(ntracks_);
  if (!nextpos_ || !endpos_ || !nexttime_ || !finished_ || !laststatus_ || !order_) {
    freetracks();
    return result;
  }
  // nothing to deliver until beginmerge has framed the tracks
  for (int i = 0; i < ntracks_; i++) finished_[i] = 1;
  return result;
}

// The tracks need windows of their own only when the stream's one window
// does not hold the whole file; without the memory, the walk goes on
// through the stream's window alone.
void SmfMergedReader::TrackWindows::prepare(SmfMergedReader& r) {
  if (!r.windows_ && r.file_ && r.bufsize_ < r.length_ && r.bufsize_ <= size) {
    r.windows_ = static_cast<TrackWindows*>(std::malloc(sizeof(TrackWindows)));
    if (r.windows_) r.windows_->showing = 0;
  }
  TrackWindows* w = r.windows_;
  if (!w) return;
  w->putback(r);
  w->active = 0;
  w->shown = nullptr;
  w->count = r.ntracks_ < most ? r.ntracks_ : most;
  for (int i = 0; i < w->count; i++) {
    w->window[i].pos = 0;
    w->window[i].fill = 0;
    w->window[i].viewpos = 0;
    w->window[i].viewfill = 0;
    w->window[i].viewdata = w->window[i].data;
  }
}

const uint8_t* SmfMergedReader::peek(uint16_t n) {
  // Whatever a window cannot answer the stream's access answers, failures
  // included, so that both give the same bytes and the same refusals.
  if (!windows_ || !windows_->active || n == 0 || readpos_ < 0 || !buffer_ || n > bufsize_ ||
      static_cast<int64_t>(readpos_) + n > length_) {
    return SmfReader::peek(n);
  }
  windows_->settle(*this);
  const int track = curtrack_ > 0 ? curtrack_ - 1 : 0;
  TrackWindows::Window& w = windows_->of(track);
  bool held = true;
  if (readpos_ < w.pos || static_cast<int64_t>(readpos_) + n > static_cast<int64_t>(w.pos) + w.fill) {
    const int32_t rest = length_ - readpos_;
    w.pos = readpos_;
    w.fill = rest < TrackWindows::size ? static_cast<uint16_t>(rest) : TrackWindows::size;
    filepos_ = -1;  // the stream's own window no longer knows where the file stands
    if (!readat(file_, readpos_, w.data, w.fill)) {
      w.fill = 0;
      held = false;
    }
  }
  // the byte readers go on from here in the window (or find the view
  // empty after a failed read, and come back here)
  if (windows_->showing) {
    TrackWindows::place(*this, w);
    windows_->mount(*this, w);
  }
  return held ? w.data + (readpos_ - w.pos) : nullptr;
}

int SmfMergedReader::readfile() {
  if (!beginmerge()) return 0;
  const int count = nextpos_ ? std::min<int>(ntracks_, order_->tracks) : 0;
  if (count > 0 && order_->ownstep) {
    // With mergestep the reader's own, nothing but the steps' callbacks
    // runs between them, and the steps are taken here, without comparing
    // the arrays each time: what a callback changes in them is followed
    // where the order meets it (due), for a track finished or moved
    // on to later; one moved to earlier, or back to unfinished, is not.
    Order& order = *order_;
    if (!order.current(*this, count)) order.build(*this, count);
    if (order.directevent && order.owntime) order.walk<true>(*this, count);
    else order.walk<false>(*this, count);
    order.built = 0;  // seentime and seenfinished were left behind
  } else {
    while (!trackdone_ && !stopped_) {
      if (!mergestep()) break;
    }
  }
  if (order_) order_->leave(*this);
  if (stopped_) return 0;
  return endmerge();
}

int SmfMergedReader::beginmerge() {
  const uint16_t options = options_;
  longest_ = 0;
  if (!nextpos_) return 0;
  order_->leave(*this);

  trackdone_ = 0;
  readpos_ = 0;
  eventstart_ = 0;
  // The arrays were made for the track count read by open; a header that
  // reads differently now (the file changed, or a callback altered the
  // count) must not lead the walk past them.
  const int16_t count = ntracks_;
  int ok = readheader();
  if (ntracks_ != count) {
    ntracks_ = count;
    ok = 0;
  }
  if (!ok) return 0;

  for (int i = 0; i < count; i++) {
    nextpos_[i] = 0;
    endpos_[i] = 0;
    nexttime_[i] = 0;
    finished_[i] = 0;
    laststatus_[i] = -1;
  }
  options_ = skipevents;
  longestlength_ = 0;

  for (int i = 0; i < count; i++) {
    const int32_t chunkpos = readpos_;
    const int16_t n = static_cast<int16_t>(i + 1);
    curtrack_ = n;
    if (!readtrack(n)) {
      options_ = options;
      return 0;
    }
    // readtrack has read the tag and the length, so chunkpos + 8 lies
    // within the data (formed unsigned all the same: a subclass's peek
    // may serve bytes from elsewhere)
    nextpos_[i] = static_cast<int32_t>(static_cast<uint32_t>(chunkpos) + 8u);
    endpos_[i] = trackend(nextpos_[i], chunklength_);
    if (chunklength_ > longestlength_) {
      longest_ = static_cast<int16_t>(i);
      longestlength_ = chunklength_;
    }
    if (chunklength_ == 0) {
      finished_[i] = 1;
      continue;
    }
    seek(nextpos_[i]);
    nexttime_[i] = readvarlen();
    if (stopped_) {
      options_ = options;
      return 0;
    }
    if (nexttime_[i] >= largedelta) {
      // Such a track has nothing realistic to play; the plain reader
      // ends it at this delta too. Only this track ends: the others are
      // still delivered.
      largepause(static_cast<int32_t>(nexttime_[i]));
      if (!(options & keeppauses)) finished_[i] = 1;
    }
    nextpos_[i] = readpos_;
    seek(endpos_[i]);
  }

  options_ = options;
  TrackWindows::prepare(*this);
  // Settled for the walk as readtrack settles it for a track: the short
  // cuts only while peek and readevent are the reader's own. A stream
  // opened for writing hands out its window by other rules.
  order_->built = 0;
  order_->directpeek = mergedpeek_ != 0 && !writing_ && peekentry(*this) == mergedpeek_;
  order_->directevent = mergedreadevent_ != 0 && readevententry(*this) == mergedreadevent_;
  order_->ownstep = mergedstep_ != 0 && mergestepentry(*this) == mergedstep_;
  order_->owntime = mergedtime_ != 0 && timeentry(*this) == mergedtime_;
  // Nothing raised while framing ends the walk before it began.
  trackdone_ = 0;
  lastpercent_ = 0;
  curticks_ = 0;
  return stopped_ ? 0 : 1;
}

// One time step of count tracks (mergestep's work, see there). Checked
// keeps seentime and seenfinished in step with the order, for the next
// mergestep to compare the arrays with.
template <bool Checked, bool Own>
NOTAFLUX_HOT_INLINE int SmfMergedReader::Order::step(SmfMergedReader& r, int n) {
  bool inring;
  const uint64_t next = due(r, inring);
  if (next == none) {
    leave(r);
    r.curtrack_ = 0;
    return 0;
  }
  const uint32_t when = static_cast<uint32_t>(next >> 32);
  r.curtrack_ = static_cast<int16_t>(static_cast<uint32_t>(next) + 1);

  const uint32_t delta = when - r.curticks_;
  if (!Own && !owntime) r.time(static_cast<int32_t>(delta));
  advanceclock(r, delta);
  enter(r);

  // The ring's tracks due now leave it together; the ring then reaches on
  // from this time.
  const int slot = static_cast<int>(when % ringspan);
  uint64_t now = 0;
  if (inring || (when >= base && when - base < ringspan)) {
    now = ring[slot];
    ring[slot] = 0;
    occupied &= ~bit(slot);
  }
  if (when > base || occupied == 0) base = when;

  // The tracks due now in index order, the ring's and the tree's merged,
  // each with its consecutive events at this time together. A track whose
  // time wrapped around below this one waits until the step is over, so
  // that it comes next, as the scan of the arrays finds it: it leaves the
  // order until the step is over and the order is built again.
  int delivered = 1;
  bool parked = false;
  while (delivered) {
    const uint64_t top = tree[1];
    const bool intree = top != none && static_cast<uint32_t>(top >> 32) == when &&
                        (now == 0 || static_cast<uint32_t>(top) < static_cast<uint32_t>(lowestbit(now)));
    int i;
    if (intree) {
      i = static_cast<int>(static_cast<uint32_t>(top));
    } else if (now != 0) {
      i = lowestbit(now);
      now &= now - 1;
    } else {
      break;
    }
    while (delivered && !r.finished_[i] && r.nexttime_[i] == when) delivered = deliver<Own>(r, i, when);
    const uint32_t later = r.nexttime_[i];
    const uint8_t finished = r.finished_[i];
    if (Checked) {
      seentime[i] = later;
      seenfinished[i] = finished;
    }
    if (!finished && later < when) {
      if (intree) setleaf(i, none);
      parked = true;
    } else {
      readmit(i, finished, later, intree);
    }
  }
  // a failed event leaves the rest of this time's tracks where they were
  if (now != 0) {
    ring[slot] |= now;
    occupied |= bit(slot);
  }
  if (parked) build(r, n);
  if (!delivered) leave(r);
  return delivered;
}

int SmfMergedReader::mergestep() {
  // without arrays (an open whose header failed may still have left a
  // count) there is nothing to walk
  const int count = nextpos_ ? std::min<int>(ntracks_, order_->tracks) : 0;
  if (count <= 0) {
    if (order_) order_->leave(*this);
    curtrack_ = 0;
    return 0;
  }
  if (!order_->current(*this, count)) order_->build(*this, count);
  return order_->step<true, false>(*this, count);
}

int SmfMergedReader::endmerge() {
  if (order_) order_->leave(*this);
  if (nextpos_ != nullptr && ntracks_ > 0 && endpos_[ntracks_ - 1] < midilength())
    detail::smfparse::reportleftover(*this, endpos_[ntracks_ - 1]);
  lastpercent_ = 100;
  progress(100);
  endfile();
  return 1;
}

}  // namespace notaflux
