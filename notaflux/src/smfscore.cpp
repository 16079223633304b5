// SmfScore: the whole-file model. Getting at a path's bytes (a mapping of
// a regular file, anything else read to its end), the tempo map of the
// loaded tempo events, the microsecond columns and the columns' size.
#include <notaflux/smfscore.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "smfscore_pages.h"

namespace notaflux {

namespace {

// The bytes of a path: a regular file mapped, standard input ("-"), a
// pipe or a device read to its end. The error number on failure.
class PathBytes {
public:
  ~PathBytes() {
    if (map_ != nullptr) munmap(map_, size_);
  }
  int open(const char* path) {
    if (path == nullptr || std::strcmp(path, "-") == 0) return readall(STDIN_FILENO);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    int code = 0;
    if (fstat(fd, &st) != 0) {
      code = errno;
    } else if (S_ISDIR(st.st_mode)) {
      code = EISDIR;
    } else if (S_ISREG(st.st_mode) && st.st_size > 0) {
      size_ = static_cast<size_t>(st.st_size);
      // Populated at once: one call maps the cached pages that a fault
      // each would map one by one.
      void* map = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (map == MAP_FAILED) {
        size_ = 0;
        code = readall(fd);
      } else {
        map_ = map;
      }
    } else {
      code = readall(fd);
    }
    ::close(fd);
    return code;
  }
  const uint8_t* data() const { return map_ != nullptr ? static_cast<const uint8_t*>(map_) : read_.data(); }
  size_t size() const { return map_ != nullptr ? size_ : read_.size(); }

private:
  int readall(int fd) {
    uint8_t piece[1 << 16];
    for (;;) {
      ssize_t n = ::read(fd, piece, sizeof piece);
      if (n == 0) return 0;
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      read_.insert(read_.end(), piece, piece + n);
    }
  }
  void* map_ = nullptr;
  size_t size_ = 0;
  std::vector<uint8_t> read_;
};

template <class Column>
size_t bytesof(const Column& c) {
  return c.size() * sizeof(typename Column::value_type);
}
template <class Column, class... More>
size_t bytesof(const Column& c, const More&... more) {
  return bytesof(c) + bytesof(more...);
}
size_t basebytes(const SmfColumns& c) { return bytesof(c.tick, c.order, c.micros); }

}  // namespace

SmfScore::SmfScore() {}

void SmfScore::clear() {
  found_ = false;
  complete_ = false;
  hastimes_ = false;
  format_ = 0;
  ntracks_ = 0;
  division_ = 0;
  tracks_.clear();
  problems_.clear();
  map_.reset(0, 0);
  map_.finish();
}

int SmfScore::load(const char* path) {
  PathBytes bytes;
  int code = bytes.open(path);
  if (code != 0) {
    clear();
    problems_.push_back(
        SmfProblem{true, 0, 0, std::string("cannot open ") + (path ? path : "-") + ": " + std::strerror(code)});
    return 0;
  }
  return load(bytes.data(), bytes.size());
}

const SmfProblem* SmfScore::firsterror() const {
  for (const SmfProblem& p : problems_)
    if (p.error) return &p;
  return nullptr;
}

void SmfScore::buildmap() {
  map_.reset(format_, division_);
  for (const SmfTrack& t : tracks_)
    for (size_t i = 0; i < t.tempos.size(); ++i) map_.addtempo(t.number, t.tempos.tick[i], t.tempos.msperbeat[i]);
  map_.finish();
}

namespace {

// Ticks to microseconds along one sequence of tempo changes, for ticks
// that mostly rise (each track's ticks in file order, note ends nearly
// so): the change in force is followed from one tick to the next instead
// of searched for, a step of one change taken without a branch (whether a
// note crosses a tempo change is as good as random), and the division by
// the ticks' unit is a product with its reciprocal, put right by one
// comparison.
class Timeline {
public:
  Timeline(const SmfTempoMap& map, int16_t track) : changes_(map.changes(track)) {
    int16_t division = map.division();
    if (division > 0) {
      divisor_ = static_cast<uint64_t>(division);
    } else if (division < 0) {
      uint64_t frames = static_cast<uint64_t>(map.framespersecond() == 29 ? 30000 : map.framespersecond());
      divisor_ = frames * static_cast<uint64_t>(map.ticksperframe());
    }
    reciprocal_ = divisor_ != 0 ? UINT64_MAX / divisor_ : 0;
    // The changes' ticks, and two ends that no tick but the last passes.
    starts_.reserve(changes_.size() + 2);
    for (const SmfTempoMap::Change& c : changes_) starts_.push_back(c.tick);
    starts_.push_back(UINT32_MAX);
    starts_.push_back(UINT32_MAX);
  }
  uint64_t micros(uint32_t tick) {
    if (divisor_ == 0) return 0;
    size_t n = changes_.size();
    size_t i = at_;
    i += starts_[i + 1] <= tick ? 1 : 0;
    if (starts_[i + 1] <= tick) {
      // Far behind (a column of few events against many tempo changes):
      // galloping ahead, then a search within the last stride.
      size_t step = 1;
      while (i + step * 2 < n && starts_[i + step * 2] <= tick) step *= 2;
      auto from = starts_.begin() + static_cast<std::ptrdiff_t>(i);
      auto to = starts_.begin() + static_cast<std::ptrdiff_t>(std::min(n, i + step * 2));
      i = static_cast<size_t>(std::upper_bound(from, to, tick) - starts_.begin()) - 1;
    }
    while (starts_[i] > tick) --i;  // the first change is at tick 0
    if (i >= n) i = n - 1;          // only tick UINT32_MAX reaches the ends
    at_ = i;
    const SmfTempoMap::Change& c = changes_[i];
    uint64_t units = c.units + static_cast<uint64_t>(tick - c.tick) * c.msperbeat;
#ifdef __SIZEOF_INT128__
    __extension__ typedef unsigned __int128 wide;
    uint64_t q = static_cast<uint64_t>(static_cast<wide>(units) * reciprocal_ >> 64);
    if (units - q * divisor_ >= divisor_) ++q;
    return q;
#else
    return units / divisor_;
#endif
  }
  // Into micros, cleared and reserved for ticks.size() values.
  void fill(const std::vector<uint32_t>& ticks, std::vector<uint64_t>& micros) {
    at_ = 0;
    for (uint32_t tick : ticks) micros.push_back(this->micros(tick));
  }
  bool follows(const SmfTempoMap& map, int16_t track) const { return &map.changes(track) == &changes_; }

private:
  const std::vector<SmfTempoMap::Change>& changes_;
  std::vector<uint32_t> starts_;
  uint64_t divisor_ = 0;
  uint64_t reciprocal_ = 0;
  size_t at_ = 0;
};

// Every column with its micros column, in the order settimes() fills them.
template <class F>
void eachtimed(SmfTrack& t, F&& f) {
  f(t.notes.starttick, t.notes.startmicros);
  f(t.notes.endtick, t.notes.endmicros);
  for (SmfColumns* c :
       {static_cast<SmfColumns*>(&t.offs), static_cast<SmfColumns*>(&t.controls), static_cast<SmfColumns*>(&t.programs),
        static_cast<SmfColumns*>(&t.pressures), static_cast<SmfColumns*>(&t.keypressures),
        static_cast<SmfColumns*>(&t.bends), static_cast<SmfColumns*>(&t.tempos), static_cast<SmfColumns*>(&t.timesigs),
        static_cast<SmfColumns*>(&t.keysigs), static_cast<SmfColumns*>(&t.texts), static_cast<SmfColumns*>(&t.sysex),
        static_cast<SmfColumns*>(&t.metas), static_cast<SmfColumns*>(&t.systems), &t.ends})
    f(c->tick, c->micros);
}

// From this many bytes of times on, a helper thread makes their fresh
// pages present ahead of the filling.
const size_t timesahead = 4 << 20;

}  // namespace

void SmfScore::settimes() {
  // Reserved first, all of them, so that the helper knows where the times
  // will go; reservations are filled in order and each page written once.
  PagesAhead ahead;
  for (SmfTrack& t : tracks_)
    eachtimed(t, [&](const std::vector<uint32_t>& ticks, std::vector<uint64_t>& micros) {
      micros.clear();
      micros.reserve(ticks.size());
      ahead.add(micros.data(), ticks.size() * sizeof(uint64_t));
    });
  if (pagehelper_ && ahead.bytes() >= timesahead) ahead.start();
  std::unique_ptr<Timeline> shared;
  for (SmfTrack& t : tracks_) {
    // Tracks of formats 0 and 1 share one sequence of changes.
    if (!shared || !shared->follows(map_, t.number)) shared.reset(new Timeline(map_, t.number));
    Timeline& line = *shared;
    eachtimed(t, [&](const std::vector<uint32_t>& ticks, std::vector<uint64_t>& micros) { line.fill(ticks, micros); });
  }
  ahead.stop();
  hastimes_ = true;
}

size_t SmfScore::columnbytes() const {
  size_t total = 0;
  for (const SmfTrack& t : tracks_) {
    const SmfNoteColumns& n = t.notes;
    total += bytesof(n.starttick, n.endtick, n.startorder, n.endorder, n.channel, n.key, n.velocity, n.offvelocity,
                     n.startmicros, n.endmicros);
    for (const SmfChannelColumns* c : {&t.offs, &t.controls, &t.programs, &t.pressures, &t.keypressures})
      total += basebytes(*c) + bytesof(c->channel, c->first, c->second);
    total += basebytes(t.bends) + bytesof(t.bends.channel, t.bends.value);
    total += basebytes(t.tempos) + bytesof(t.tempos.msperbeat);
    total += basebytes(t.timesigs) +
             bytesof(t.timesigs.numerator, t.timesigs.exponent, t.timesigs.clocks, t.timesigs.notated32nds);
    total += basebytes(t.keysigs) + bytesof(t.keysigs.sharps, t.keysigs.minor);
    for (const SmfByteColumns* c : {&t.texts, &t.sysex, &t.metas, &t.systems})
      total += basebytes(*c) + bytesof(c->kind, c->offset, c->length);
    total += basebytes(t.ends) + bytesof(t.bytes);
  }
  return total;
}

int16_t SmfTimesigColumns::denominator(size_t i) const {
  uint8_t e = exponent[i];
  return e < 16 ? static_cast<int16_t>(static_cast<uint16_t>(1u << e)) : 0;
}

}  // namespace notaflux
