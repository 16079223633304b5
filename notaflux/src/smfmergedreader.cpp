// SmfMergedReader: frames every track once, then walks all of them side by
// side through the one input stream, seeking to each track's next event.
// Per track it keeps where that event lies, when it falls and the track's
// running status; parsing and callbacks are the plain reader's.
#include <notaflux/smfmergedreader.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

// Share of the longest track's data already passed, in percent, formed in
// 64 bits: the product with 100 overflows 32 bits once a track passes
// 42 MB. The track starts at end - length. Where the end was held at the
// largest position that start lies too early (at 0 at the least), and the
// share runs ahead by at most the part of the length beyond that position.
int16_t percentpassed(int32_t nextpos, int32_t endpos, uint32_t length) {
  int64_t start = std::max<int64_t>(static_cast<int64_t>(endpos) - length, 0);
  int64_t passed = std::max<int64_t>(nextpos - start, 0);
  int64_t percent = passed * 100 / length;
  // a delta time that runs over the track's end can put nextpos past it
  return static_cast<int16_t>(percent > 100 ? 100 : percent);
}

// Delivers the next event of track index i, due at time when, and moves
// the track on to the event after it. Returns 0 when the event failed.
int deliverevent(SmfMergedReader& r, int i, uint32_t when) {
  // a stop raised by the last event's callback fails this one at once,
  // before any progress is reported for it
  if (r.stopped_) return 0;
  if (i == r.longest_ && r.longestlength_ > 0) {
    int16_t percent = percentpassed(r.nextpos_[i], r.endpos_[i], r.longestlength_);
    if (r.lastpercent_ < percent) {
      r.lastpercent_ = percent;
      r.progress(percent);
    }
  }
  r.curtrack_ = static_cast<int16_t>(i + 1);
  r.runningstatus_ = r.laststatus_[i];
  r.seek(r.nextpos_[i]);
  r.curticks_ = when;
  if (r.readevent(r.endpos_[i]) <= 0) {
    r.stopped_ = 1;
    return 0;
  }
  if (r.trackdone_ || r.endpos_[i] <= r.readpos_) {
    r.finished_[i] = 1;
    return 1;
  }
  r.laststatus_[i] = r.runningstatus_;
  uint32_t delta = r.readvarlen();
  r.nexttime_[i] += delta;
  // a far event stays pending: the other tracks go on meanwhile
  if (delta >= largedelta) r.largepause(static_cast<int32_t>(delta));
  r.nextpos_[i] = r.readpos_;
  return 1;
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
// memory stays the same whatever the file. A window only caches bytes of
// the file: which track's window serves a read changes how often the file
// is read, never what the reader gets.
struct SmfMergedReader::TrackWindows {
  static const int most = 32;
  static const uint16_t size = 4096;
  struct Window {
    int32_t pos;
    uint16_t fill;
    uint8_t data[size];
  };
  uint8_t active;  // set while a time step delivers its events
  int count;
  Window window[most];

  static void prepare(SmfMergedReader& r);
  static void activate(SmfMergedReader& r, uint8_t on) {
    if (r.windows_) r.windows_->active = on;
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
      windows_(nullptr) {
  open(name, file, mode);
}

SmfMergedReader::~SmfMergedReader() { freetracks(); }

void SmfMergedReader::freetracks() {
  release(windows_);
  release(nextpos_);
  release(endpos_);
  release(nexttime_);
  release(finished_);
  release(laststatus_);
  ntracks_ = 0;
}

int SmfMergedReader::open(const char* name, FILE* file, int16_t mode) {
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
  if (!nextpos_ || !endpos_ || !nexttime_ || !finished_ || !laststatus_) {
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
  }
  TrackWindows* w = r.windows_;
  if (!w) return;
  w->active = 0;
  w->count = r.ntracks_ < most ? r.ntracks_ : most;
  for (int i = 0; i < w->count; i++) {
    w->window[i].pos = 0;
    w->window[i].fill = 0;
  }
}

const uint8_t* SmfMergedReader::peek(uint16_t n) {
  // Whatever a window cannot answer the stream's access answers, failures
  // included, so that both give the same bytes and the same refusals.
  if (!windows_ || !windows_->active || n == 0 || readpos_ < 0 || !buffer_ || n > bufsize_ ||
      static_cast<int64_t>(readpos_) + n > length_) {
    return SmfReader::peek(n);
  }
  const int track = curtrack_ > 0 ? curtrack_ - 1 : 0;
  TrackWindows::Window& w = windows_->window[track % windows_->count];
  if (readpos_ < w.pos || static_cast<int64_t>(readpos_) + n > static_cast<int64_t>(w.pos) + w.fill) {
    const int32_t rest = length_ - readpos_;
    w.pos = readpos_;
    w.fill = rest < TrackWindows::size ? static_cast<uint16_t>(rest) : TrackWindows::size;
    filepos_ = -1;  // the stream's own window no longer knows where the file stands
    if (std::fseek(file_, readpos_, SEEK_SET) != 0 || std::fread(w.data, w.fill, 1, file_) != 1) {
      w.fill = 0;
      return nullptr;
    }
  }
  return w.data + (readpos_ - w.pos);
}

int SmfMergedReader::readfile() {
  if (!beginmerge()) return 0;
  while (!trackdone_ && !stopped_) {
    if (!mergestep()) break;
  }
  if (stopped_) return 0;
  return endmerge();
}

int SmfMergedReader::beginmerge() {
  const uint16_t options = options_;
  longest_ = 0;
  if (!nextpos_) return 0;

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
  // Nothing raised while framing ends the walk before it began.
  trackdone_ = 0;
  lastpercent_ = 0;
  curticks_ = 0;
  return stopped_ ? 0 : 1;
}

int SmfMergedReader::mergestep() {
  // without arrays (an open whose header failed may still have left a
  // count) there is nothing to walk
  const int count = nextpos_ ? ntracks_ : 0;
  int first = -1;
  uint32_t when = 0;
  for (int i = 0; i < count; i++) {
    if (finished_[i]) continue;
    if (first < 0 || nexttime_[i] < when) {
      first = i;
      when = nexttime_[i];
    }
  }
  if (first < 0) {
    curtrack_ = 0;
    return 0;
  }
  curtrack_ = static_cast<int16_t>(first + 1);

  const uint32_t delta = when - curticks_;
  time(static_cast<int32_t>(delta));
  advancetime(delta);

  TrackWindows::activate(*this, 1);
  int delivered = 1;
  for (int i = first; i < count && delivered; i++) {
    while (delivered && !finished_[i] && nexttime_[i] == when) delivered = deliverevent(*this, i, when);
  }
  TrackWindows::activate(*this, 0);
  return delivered;
}

int SmfMergedReader::endmerge() {
  if (nextpos_ != nullptr && ntracks_ > 0 && endpos_[ntracks_ - 1] < midilength())
    detail::smfparse::reportleftover(*this, endpos_[ntracks_ - 1]);
  lastpercent_ = 100;
  progress(100);
  endfile();
  return 1;
}

}  // namespace notaflux
