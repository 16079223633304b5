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
#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <cerrno>

#include <unistd.h>
#endif

#include "hints.h"
#include "overrideprobe.h"
#include "smfreader_events.h"
#include "smfreader_walk.h"
#include "trackschedule.h"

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

// The walk's state beside the arrays: the schedule of the tracks (which
// is due next: the earliest time, the lowest index among equals, as a scan
// of the arrays would find it), what the schedule was built from, the
// short cuts settled at beginmerge, and the share of the longest track last
// reported.
//
// The schedule is built from what nexttime_ and finished_ held (seentime,
// seenfinished); as those arrays are public, a mergestep that finds them
// changed (by a subclass between steps, say) builds it anew first.
struct SmfMergedReader::Order {
  int tracks = 0;  // the arrays' length
  uint8_t built = 0;
  uint8_t directpeek = 0;   // peek is the merged reader's own (the probe's answer at beginmerge)
  uint8_t directevent = 0;  // and readevent SmfReader's
  uint8_t walking = 0;      // the reading arrangements of the walk stand (enter, leave)
  uint8_t ownstep = 0;      // mergestep is the reader's own
  uint8_t owntime = 0;      // time is SmfReader's, which does nothing, and is not called
  // the windows whose views stand in the stream's place while walking
  // (enter, leave), so that an event asks one question for both
  TrackWindows* viewing = nullptr;
  detail::TrackSchedule schedule;
  // the share of the longest track last formed, and the track it is of
  detail::ShareSpan share = {0, 0, 0};
  int32_t shareend = 0;
  uint32_t sharelength = 0;
  int64_t sharestart = 0;
  uint32_t* seentime = nullptr;
  uint8_t* seenfinished = nullptr;

  Order() = default;
  Order(const Order&) = delete;
  Order& operator=(const Order&) = delete;
  ~Order() {
    std::free(seentime);
    std::free(seenfinished);
  }

  static Order* make(int16_t tracks) {
    Order* o = new (std::nothrow) Order;
    if (o == nullptr) return nullptr;
    o->tracks = tracks;
    o->seentime = allocate<uint32_t>(tracks);
    o->seenfinished = allocate<uint8_t>(tracks);
    if (!o->seentime || !o->seenfinished || !o->schedule.reserve(tracks)) {
      delete o;
      return nullptr;
    }
    return o;
  }

  bool current(const SmfMergedReader& r, int n) const {
    if (!built || schedule.count() != n) return false;
    const size_t bytes = static_cast<size_t>(n);
    return std::memcmp(seentime, r.nexttime_, bytes * sizeof(uint32_t)) == 0 &&
           std::memcmp(seenfinished, r.finished_, bytes) == 0;
  }

  void build(const SmfMergedReader& r, int n) {
    std::memcpy(seentime, r.nexttime_, static_cast<size_t>(n) * sizeof(uint32_t));
    std::memcpy(seenfinished, r.finished_, static_cast<size_t>(n));
    schedule.build(seentime, seenfinished, n);
    built = 1;
  }

  // The next track due, its place brought up to date first where a
  // callback finished it or moved it on behind the schedule's back; inring:
  // it waits in the ring.
  NOTAFLUX_HOT_INLINE uint64_t due(const SmfMergedReader& r, bool& inring) {
    for (;;) {
      const uint64_t top = schedule.first(inring);
      if (top == detail::TrackSchedule::none) return top;
      const int i = detail::TrackSchedule::trackof(top);
      if (!r.finished_[i] && r.nexttime_[i] == detail::TrackSchedule::timeof(top)) return top;
      seentime[i] = r.nexttime_[i];
      seenfinished[i] = r.finished_[i];
      schedule.takeout(top, inring);
      schedule.readmit(i, r.finished_[i], r.nexttime_[i], !inring);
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

  template <bool Checked>
  NOTAFLUX_HOT_INLINE int step(SmfMergedReader& r, int n);

  // readfile's steps, one after the other, until one fails or the walk ends
  void walk(SmfMergedReader& r, int n) {
    while (!r.trackdone_ && !r.stopped_) {
      if (!step<false>(r, n)) break;
    }
  }

  // Share of the longest track's data already passed, in percent. The
  // track starts at end - length. Where the end was held at the largest
  // position that start lies too early (at 0 at the least), and the share
  // runs ahead by at most the part of the length beyond that position.
  int16_t percentat(int32_t nextpos, int32_t endpos, uint32_t length) {
    if (endpos != shareend || length != sharelength) {
      shareend = endpos;
      sharelength = length;
      sharestart = std::max<int64_t>(static_cast<int64_t>(endpos) - length, 0);
      share = detail::ShareSpan{0, 0, 0};
    }
    // a delta time that runs over the track's end can put nextpos past it
    const int64_t passed = std::max<int64_t>(nextpos - sharestart, 0);
    if (!share.holds(passed)) share = detail::sharespan(passed, length);
    return share.percent;
  }

  // Delivers the next event of track index i, due at time when, and moves
  // the track on to the event after it. Returns 0 when the event failed.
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
    if ((directevent ? detail::smfparse::parseevent(r, end) : r.readevent(end)) <= 0) {
      r.stopped_ = 1;
      return 0;
    }
    if (r.trackdone_ || r.endpos_[i] <= r.readpos_) {
      r.finished_[i] = 1;
      return 1;
    }
    r.laststatus_[i] = r.runningstatus_;
    const uint32_t delta = detail::readdelta(r);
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
  delete order_;
  order_ = nullptr;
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
    // where the schedule meets it (due), for a track finished or moved
    // on to later; one moved to earlier, or back to unfinished, is not.
    // mergestep compares them at every step instead, since a subclass that
    // calls it may have written anything into them in between. The walks
    // differ only there, and only for the speed: the comparison at every
    // step costs this walk 6 % more instructions and 5 % more time on a
    // dense 17-track file (merged_bench BM_MergedReader/16).
    Order& order = *order_;
    if (!order.current(*this, count)) order.build(*this, count);
    order.walk(*this, count);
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
template <bool Checked>
NOTAFLUX_HOT_INLINE int SmfMergedReader::Order::step(SmfMergedReader& r, int n) {
  bool inring;
  const uint64_t next = due(r, inring);
  if (next == detail::TrackSchedule::none) {
    leave(r);
    r.curtrack_ = 0;
    return 0;
  }
  const uint32_t when = detail::TrackSchedule::timeof(next);
  r.curtrack_ = static_cast<int16_t>(detail::TrackSchedule::trackof(next) + 1);

  const uint32_t delta = when - r.curticks_;
  if (!owntime) r.time(static_cast<int32_t>(delta));
  r.advancetime(delta);
  enter(r);

  // The tracks due now in index order, each with its consecutive events at
  // this time together. A track whose time wrapped around below this one
  // waits until the step is over, so that it comes next, as the scan of the
  // arrays finds it: it leaves the schedule until the step is over and the
  // schedule is built again.
  schedule.take(when);
  int delivered = 1;
  bool parked = false;
  while (delivered) {
    bool intree;
    const int i = schedule.nextat(intree);
    if (i < 0) break;
    while (delivered && !r.finished_[i] && r.nexttime_[i] == when) delivered = deliver(r, i, when);
    const uint32_t later = r.nexttime_[i];
    const uint8_t finished = r.finished_[i];
    if (Checked) {
      seentime[i] = later;
      seenfinished[i] = finished;
    }
    if (!finished && later < when) {
      schedule.leaveout(i, intree);
      parked = true;
    } else {
      schedule.readmit(i, finished, later, intree);
    }
  }
  // a failed event leaves the rest of this time's tracks where they were
  schedule.close();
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
  return order_->step<true>(*this, count);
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
