// SmfTempoMap: tempo events gathered by one quick pass over a file's
// tracks, sorted into tick order per sequence, and the exact conversions between ticks and
// microseconds that they give.
#include <notaflux/smftempomap.h>


#include <algorithm>
#include <cstring>

namespace notaflux {

namespace {

const uint32_t defaulttempo = 500000;

// The file read forwards in large pieces. Reads past the end of the file
// fail; so does a position beyond 2^31, as for the reader.
class Source {
public:
  explicit Source(FILE* file) : file_(file) {}
  bool byte(uint8_t& b) {
    if (at_ == fill_ && !refill()) return false;
    b = buf_[at_++];
    return true;
  }
  bool bytes(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!byte(out[i])) return false;
    return true;
  }
  int64_t pos() const { return base_ + static_cast<int64_t>(at_); }
  // The piece read straight: its bytes, how many it holds, and where the
  // reading stands in it (moveto() sets that).
  const uint8_t* piece() const { return buf_; }
  size_t filled() const { return fill_; }
  size_t at() const { return at_; }
  void moveto(size_t at) { at_ = at; }
  int64_t base() const { return base_; }
  // Moves on by n bytes, within the piece when it can.
  bool skip(uint64_t n) {
    if (n <= fill_ - at_) {
      at_ += static_cast<size_t>(n);
      return true;
    }
    return seek(pos() + static_cast<int64_t>(n));
  }
  bool seek(int64_t to) {
    if (to < 0 || to > INT32_MAX) return false;
    if (to >= base_ && to <= base_ + static_cast<int64_t>(fill_)) {
      at_ = static_cast<size_t>(to - base_);
      return true;
    }
    if (std::fseek(file_, static_cast<long>(to), SEEK_SET) != 0) return false;
    base_ = to;
    at_ = fill_ = 0;
    return true;
  }
  // A variable-length quantity of at most four bytes.
  bool varlen(uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b;
      if (!byte(b)) return false;
      value = value << 7 | (b & 0x7Fu);
      if (b < 0x80) break;
    }
    return true;
  }

private:
  bool refill() {
    base_ += static_cast<int64_t>(fill_);
    at_ = 0;
    if (std::fseek(file_, static_cast<long>(base_), SEEK_SET) != 0) return false;
    fill_ = std::fread(buf_, 1, sizeof buf_, file_);
    return fill_ > 0;
  }
  FILE* file_;
  int64_t base_ = 0;
  size_t at_ = 0;
  size_t fill_ = 0;
  uint8_t buf_[1 << 16];
};

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The longest channel message with its delta: four bytes of delta, a
// status and two data bytes.
const size_t longestmessage = 7;

// Most events are channel messages: one with its delta is read straight
// from p, which holds at least longestmessage bytes. False, having used
// nothing, for any other event (and for data bytes without a running
// status, which the byte-wise walk reports).
bool channelmessage(const uint8_t* p, uint32_t& tick, int& running, size_t& used) {
  uint32_t delta = p[0];
  size_t at = 1;
  if (delta >= 0x80) {
    delta &= 0x7Fu;
    uint8_t b;
    do {
      b = p[at++];
      delta = delta << 7 | (b & 0x7Fu);
    } while (b >= 0x80 && at < 4);
  }
  int status = p[at];
  size_t data = 0;
  if (status < 0x80) {
    if (running < 0) return false;
    status = running;
    data = 1;  // the first data byte stood where the status does
  } else if (status >= 0xF0) {
    return false;
  }
  size_t size = (status & 0xE0) == 0xC0 ? 1 : 2;
  used = at + 1 + size - data;
  tick += delta;
  running = status;
  return true;
}

// Channel messages read straight from the piece while it holds a whole
// one and the track has not ended; the reading is left where they stop.
void channelmessages(Source& in, int64_t end, uint32_t& tick, int& running) {
  size_t fill = in.filled();
  int64_t trackend = end - in.base();
  if (fill < longestmessage || trackend <= 0) return;
  // the first position where the piece holds too little, or the track has ended
  size_t limit = std::min(fill - longestmessage + 1, static_cast<size_t>(std::min<int64_t>(trackend, INT32_MAX)));
  const uint8_t* piece = in.piece();
  size_t at = in.at();
  size_t used;
  while (at < limit && channelmessage(piece + at, tick, running, used)) at += used;
  in.moveto(at);
}

// One track's events, framed as the reader frames them (running status
// kept across meta and system events; data bytes counted by the status),
// decoding nothing but tempo events. False where the reader would stop.
bool scantrack(Source& in, int64_t end, int16_t track, SmfTempoMap& map) {
  uint32_t tick = 0;
  int running = -1;
  for (;;) {
    channelmessages(in, end, tick, running);
    if (in.pos() >= end) break;
    // any other event, or one that the piece holds only in part
    uint32_t delta;
    uint8_t b;
    if (!in.varlen(delta) || !in.byte(b)) return false;
    tick += delta;
    int status = b;
    uint64_t data = 0;
    if (b < 0x80) {
      if (running < 0) return false;
      status = running;
      data = 1;  // the first data byte is read already
    }
    if (status < 0xF0) {
      running = status;
      uint64_t size = (status & 0xE0) == 0xC0 ? 1 : 2;
      if (!in.skip(size - data)) return false;
      continue;
    }
    uint32_t length;
    switch (status) {
      case 0xFF: {
        uint8_t type;
        if (!in.byte(type) || !in.varlen(length)) return false;
        if (type == 0x51) {
          uint8_t t[3];
          int64_t start = in.pos();
          if (!in.bytes(t, 3)) return false;
          map.addtempo(track, tick, static_cast<uint32_t>(t[0]) << 16 | static_cast<uint32_t>(t[1]) << 8 | t[2]);
          if (!in.seek(start + length)) return false;
        } else if (!in.skip(length)) {
          return false;
        }
        break;
      }
      case 0xF0:
      case 0xF7:
        if (!in.varlen(length) || !in.skip(length)) return false;
        break;
      case 0xF2:
        if (!in.skip(2)) return false;
        break;
      case 0xF3:
        if (!in.skip(1)) return false;
        break;
      case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE:
        break;
      default:
        return false;
    }
  }
  return true;
}

// The header as the reader finds it (the tag within the first kilobyte,
// behind a wrapper for instance), then every track the header announces.
int scanfile(FILE* file, SmfTempoMap& map) {
  if (file == nullptr) return 0;
  Source in(file);
  uint8_t head[1024 + 3];
  size_t got = 0;
  while (got < sizeof head && in.byte(head[got])) ++got;
  size_t at = 0;
  while (at + 4 <= got && std::memcmp(head + at, "MThd", 4) != 0) ++at;
  if (at + 4 > got) return 0;
  uint8_t h[14];
  if (!in.seek(static_cast<int64_t>(at)) || !in.bytes(h, 14) || std::memcmp(h, "MThd", 4) != 0) return 0;
  uint32_t headerlength = be32(h + 4);
  int16_t format = static_cast<int16_t>(h[8] << 8 | h[9]);
  int16_t ntracks = static_cast<int16_t>(h[10] << 8 | h[11]);
  int16_t division = static_cast<int16_t>(h[12] << 8 | h[13]);
  if (headerlength < 6 || format < 0 || format > 2) return 0;
  map.reset(format, division);
  if (!in.seek(static_cast<int64_t>(at) + 8 + headerlength)) return 0;
  if (division < 0) return 1;  // a SMPTE clock does not follow tempo events
  for (int n = 1; n <= ntracks; ++n) {
    uint8_t chunk[8];
    if (!in.bytes(chunk, 8) || std::memcmp(chunk, "MTrk", 4) != 0) return 0;
    int64_t end = in.pos() + be32(chunk + 4);
    if (!scantrack(in, end, static_cast<int16_t>(n), map)) return 0;
    if (!in.seek(end)) return 0;
  }
  return 1;
}

}  // namespace

SmfTempoMap::SmfTempoMap()
    : format_(0),
      division_(0),
      unitsdivisor_(0),
      reciprocal_(0),
      hint_(0),
      hintsequence_(nullptr),
      spanstart_(0),
      spanlength_(0),
      spanunits_(0),
      spantempo_(0),
      spantrack_(anytrack) {
  reset(0, 0);
  finish();
}

int SmfTempoMap::read(const char* name) {
  FILE* file = name != nullptr ? std::fopen(name, "rb") : nullptr;
  int ok = read(file);
  if (file != nullptr) std::fclose(file);
  return ok;
}

int SmfTempoMap::read(FILE* file) {
  reset(0, 0);
  int ok = scanfile(file, *this);
  finish();
  return ok;
}

void SmfTempoMap::reset(int16_t format, int16_t division) {
  format_ = format;
  division_ = division;
  sequences_.clear();
  counts_.clear();
  hintsequence_ = nullptr;
  hint_ = 0;
  forgetspan();
  if (division > 0) {
    unitsdivisor_ = static_cast<uint64_t>(division);
  } else if (division < 0) {
    int64_t frames = framespersecond();
    unitsdivisor_ = static_cast<uint64_t>(frames == 29 ? 30000 : frames) * static_cast<uint64_t>(ticksperframe());
  } else {
    unitsdivisor_ = 0;
  }
  reciprocal_ = unitsdivisor_ != 0 ? UINT64_MAX / unitsdivisor_ : 0;
}

void SmfTempoMap::addtempo(int16_t track, uint32_t tick, uint32_t msperbeat) {
  if (smpte()) return;
  size_t index = format_ == 2 && track > 1 ? static_cast<size_t>(track - 1) : 0;
  if (index >= sequences_.size()) {
    sequences_.resize(index + 1);
    counts_.resize(index + 1);
  }
  // Before finish() a sequence holds the events as added; units is unused.
  sequences_[index].push_back(Change{tick, msperbeat, 0});
  ++counts_[index];
}

void SmfTempoMap::finish() {
  if (sequences_.empty()) {
    sequences_.resize(1);
    counts_.resize(1);
  }
  uint32_t pertick = defaulttempo;
  if (smpte()) {
    pertick = static_cast<uint32_t>(framespersecond() == 29 ? 1001000000u : 1000000u);
  }
  // In place: the events sorted, the default tempo put before them, then
  // equal ticks merged and the units summed, so that a map of many tempo
  // events needs no second copy of them.
  for (std::vector<Change>& changes : sequences_) {
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.tick < b.tick; });
    changes.insert(changes.begin(), Change{0, pertick, 0});
    size_t last = 0;
    for (size_t i = 1; i < changes.size(); ++i) {
      const Change e = changes[i];
      if (e.tick == changes[last].tick) {
        changes[last].msperbeat = e.msperbeat;
        continue;
      }
      uint64_t units = changes[last].units + static_cast<uint64_t>(e.tick - changes[last].tick) * changes[last].msperbeat;
      changes[++last] = Change{e.tick, e.msperbeat, units};
    }
    changes.resize(last + 1);
  }
  fallback_.assign(1, Change{0, pertick, 0});
  hintsequence_ = nullptr;
  hint_ = 0;
  forgetspan();
}

void SmfTempoMap::forgetspan() const {
  spanstart_ = 0;
  spanlength_ = 0;
}

const std::vector<SmfTempoMap::Change>& SmfTempoMap::sequence(int16_t track) const {
  if (format_ != 2 || smpte()) return sequences_[0];
  if (track < 1 || static_cast<size_t>(track) > sequences_.size()) return fallback_;
  return sequences_[static_cast<size_t>(track - 1)];
}

size_t SmfTempoMap::tempocount(int16_t track) const {
  if (smpte()) return 0;
  if (format_ != 2) return counts_[0];
  if (track < 1 || static_cast<size_t>(track) > counts_.size()) return 0;
  return counts_[static_cast<size_t>(track - 1)];
}

// Events are mostly asked for in tick order: the change of the last
// look-up, or the one after it, is tried before a binary search. (Inline:
// only this file asks, once on every change of tempo.)
inline const SmfTempoMap::Change& SmfTempoMap::changeat(const std::vector<Change>& changes, uint32_t tick) const {
  size_t n = changes.size();
  if (hintsequence_ == &changes && hint_ < n && changes[hint_].tick <= tick) {
    if (hint_ + 1 == n || changes[hint_ + 1].tick > tick) return changes[hint_];
    if (hint_ + 2 == n || changes[hint_ + 2].tick > tick) return changes[++hint_];
  }
  auto after = std::upper_bound(changes.begin(), changes.end(), tick,
                                [](uint32_t t, const Change& c) { return t < c.tick; });
  hintsequence_ = &changes;
  hint_ = static_cast<size_t>(after - changes.begin()) - 1;  // the first change is at tick 0
  return changes[hint_];
}

uint64_t SmfTempoMap::lookupmicros(uint32_t tick, int16_t track) const {
  if (unitsdivisor_ == 0) return 0;
  const std::vector<Change>& changes = sequence(track);
  const Change& c = changeat(changes, tick);
  spanstart_ = c.tick;
  spanlength_ = hint_ + 1 < changes.size() ? changes[hint_ + 1].tick - c.tick : UINT32_MAX - c.tick + 1;
  if (spanlength_ == 0) spanlength_ = UINT32_MAX;  // from tick 0 to the end: all but UINT32_MAX itself
  spanunits_ = c.units;
  spantempo_ = c.msperbeat;
  spantrack_ = format_ == 2 && !smpte() ? track : static_cast<int16_t>(anytrack);
  return quotient(c.units + static_cast<uint64_t>(tick - c.tick) * c.msperbeat);
}

uint32_t SmfTempoMap::tempoat(uint32_t tick, int16_t track) const {
  if (unitsdivisor_ == 0 || smpte()) return 0;
  return changeat(sequence(track), tick).msperbeat;
}

// The time of tick t is floor(U(t) / d) with U the units: it is at or
// before micros exactly when U(t) <= (micros + 1) × d - 1.
uint32_t SmfTempoMap::tickat(uint64_t micros, int16_t track) const {
  if (unitsdivisor_ == 0) return UINT32_MAX;
  const std::vector<Change>& changes = sequence(track);
  // Units stay below 2^63; a time beyond that is after every tick.
  if (micros >= (UINT64_C(1) << 63) / unitsdivisor_) return UINT32_MAX;
  uint64_t limit = (micros + 1) * unitsdivisor_ - 1;
  auto after = std::upper_bound(changes.begin(), changes.end(), limit,
                                [](uint64_t u, const Change& c) { return u < c.units; });
  const Change& c = *(after - 1);
  if (c.msperbeat == 0) return UINT32_MAX;
  uint64_t tick = c.tick + (limit - c.units) / c.msperbeat;
  return tick > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(tick);
}

}  // namespace notaflux
