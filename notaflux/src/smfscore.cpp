// SmfScore: the whole-file model. Getting at a path's bytes (a mapping of
// a regular file, anything else read to its end), the tempo map of the
// loaded tempo events, the microsecond columns and the columns' size.
#include <notaflux/smfscore.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
      void* map = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (map == MAP_FAILED) {
        size_ = 0;
        code = readall(fd);
      } else {
        map_ = map;
        madvise(map_, size_, MADV_SEQUENTIAL | MADV_WILLNEED);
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

void settimes(SmfColumns& c, const SmfTempoMap& map, int16_t track) {
  c.micros.resize(c.size());
  for (size_t i = 0; i < c.size(); ++i) c.micros[i] = map.micros(c.tick[i], track);
}

}  // namespace

void SmfScore::settimes() {
  for (SmfTrack& t : tracks_) {
    SmfNoteColumns& n = t.notes;
    n.startmicros.resize(n.size());
    n.endmicros.resize(n.size());
    for (size_t i = 0; i < n.size(); ++i) n.startmicros[i] = map_.micros(n.starttick[i], t.number);
    for (size_t i = 0; i < n.size(); ++i) n.endmicros[i] = map_.micros(n.endtick[i], t.number);
    for (SmfColumns* c : {static_cast<SmfColumns*>(&t.offs), static_cast<SmfColumns*>(&t.controls),
                          static_cast<SmfColumns*>(&t.programs), static_cast<SmfColumns*>(&t.pressures),
                          static_cast<SmfColumns*>(&t.keypressures), static_cast<SmfColumns*>(&t.bends),
                          static_cast<SmfColumns*>(&t.tempos), static_cast<SmfColumns*>(&t.timesigs),
                          static_cast<SmfColumns*>(&t.keysigs), static_cast<SmfColumns*>(&t.texts),
                          static_cast<SmfColumns*>(&t.sysex), static_cast<SmfColumns*>(&t.metas),
                          static_cast<SmfColumns*>(&t.systems), &t.ends})
      notaflux::settimes(*c, map_, t.number);
  }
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
