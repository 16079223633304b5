// SmfMergedReader: frames every track once, then walks all of them side by
// side through the one input stream, seeking to each track's next event.
// Per track it keeps where that event lies, when it falls and the track's
// running status; parsing and callbacks are the plain reader's.
#include <notaflux/smfmergedreader.h>

#include <cstdint>
#include <cstdlib>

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

// Share of the longest track's data already passed, in percent. The product
// is formed in 64 bits: a track of more than 42 MB would overflow 32.
int16_t percentpassed(int32_t nextpos, int32_t endpos, uint32_t length) {
  // The start of the track is end - length; unsigned wrap-around gives
  // the exact distance even when the end was held at the largest position.
  uint32_t start = static_cast<uint32_t>(endpos) - length;
  uint32_t passed = static_cast<uint32_t>(nextpos) - start;
  uint64_t percent = static_cast<uint64_t>(passed) * 100u / length;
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

SmfMergedReader::SmfMergedReader(const char* name, FILE* file, int16_t mode)
    : SmfReader(nullptr, nullptr, 0),
      nextpos_(nullptr),
      endpos_(nullptr),
      nexttime_(nullptr),
      finished_(nullptr),
      laststatus_(nullptr),
      longest_(0),
      longestlength_(0) {
  open(name, file, mode);
}

SmfMergedReader::~SmfMergedReader() { freetracks(); }

void SmfMergedReader::freetracks() {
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
  if (!nextpos_ || !endpos_ || !nexttime_ || !finished_ || !laststatus_) freetracks();
  return result;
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
    // within the data and cannot overflow
    nextpos_[i] = chunkpos + 8;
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
      finished_[i] = 1;
    }
    nextpos_[i] = readpos_;
    seek(endpos_[i]);
  }

  options_ = options;
  // Nothing raised while framing ends the walk before it began.
  trackdone_ = 0;
  lastpercent_ = 0;
  curticks_ = 0;
  return stopped_ ? 0 : 1;
}

int SmfMergedReader::mergestep() {
  int first = -1;
  uint32_t when = 0;
  for (int i = 0; i < ntracks_; i++) {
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

  for (int i = first; i < ntracks_; i++) {
    while (!finished_[i] && nexttime_[i] == when) {
      if (!deliverevent(*this, i, when)) return 0;
    }
  }
  return 1;
}

int SmfMergedReader::endmerge() {
  lastpercent_ = 100;
  progress(100);
  endfile();
  return 1;
}
