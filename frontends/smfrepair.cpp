// smfcopy --repair: reads a faulty Standard MIDI File as far as its bytes
// allow, mends each fault by a fixed rule, tallies what it changed, and
// writes the result as a well-formed file for the copy to read.
#include "smfrepair.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <notaflux/smfreader.h>

#include "cli.h"
#include "smfconvert.h"

namespace {

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

bool istrack(const uint8_t* data, size_t size, size_t pos) {
  return size - pos >= 8 && std::memcmp(data + pos, "MTrk", 4) == 0;
}

enum class Fault { none, cut, nostatus, undefined };

// One event as framed at a position, before it is taken or mended.
struct Parsed {
  ImageEvent event{};
  uint32_t delta = 0;
  size_t statuspos = 0;  // where its status byte (or first data byte) is
  size_t end = 0;        // the position after it
  uint8_t clamped = 0;   // data bytes of 0x80 or more, set to 0x7F
  Fault fault = Fault::none;
  bool endoftrack() const { return event.status == 0xFF && event.type == 0x2F; }
  // Taken as it stands: no fault, nothing to mend.
  bool clean() const {
    return fault == Fault::none && clamped == 0 && !event.closesysex && !(event.status == 0xFF && event.type >= 0x80);
  }
};

// A variable-length number of at most four bytes below limit, ended by a
// byte below 0x80 or by the fourth byte, as the library's reader takes it.
bool varlen(const uint8_t* d, size_t* pos, size_t limit, uint32_t* value, size_t* size = nullptr) {
  *value = 0;
  size_t start = *pos;
  for (int i = 0; i < 4; ++i) {
    if (*pos >= limit) return false;
    uint8_t b = d[(*pos)++];
    *value = *value << 7 | (b & 0x7Fu);
    if (b < 0x80) break;
  }
  if (size != nullptr) *size = *pos - start;
  return true;
}

// The extent of a system-exclusive message whose first byte after the
// status is at pos, framed as the library's reader frames it: a length
// field is believed when the byte where it says the data end is 0xF7,
// else the message runs to the first 0xF7. A message with neither, whose
// length field fits the track, is taken by the field and closed.
bool framesysex(const uint8_t* d, size_t pos, size_t limit, ImageEvent* e, size_t* end) {
  size_t after = pos;
  uint32_t length = 0;
  size_t fieldsize = 0;
  bool field = varlen(d, &after, limit, &length, &fieldsize);
  bool fits = field && length <= limit - after;
  if (fits && length > 0 && d[after + length - 1] == 0xF7) {
    e->data = d + after;
    e->length = length;
    *end = after + length;
    return true;
  }
  const void* f7 = std::memchr(d + pos, 0xF7, limit - pos);
  if (f7 != nullptr) {
    e->data = d + pos;
    e->length = static_cast<uint32_t>(static_cast<const uint8_t*>(f7) - (d + pos) + 1);
    *end = pos + e->length;
    return true;
  }
  if (!fits) return false;
  e->data = d + after;
  e->length = length;
  e->closesysex = true;
  *end = after + length;
  return true;
}

// Data bytes of a channel or system common message: n of them below limit,
// each of 0x80 or more set to 0x7F and counted.
bool databytes(const uint8_t* d, size_t* pos, size_t limit, int n, Parsed* p) {
  if (limit - *pos < static_cast<size_t>(n)) return false;
  for (int i = 0; i < n; ++i) {
    uint8_t b = d[(*pos)++];
    if (b >= 0x80) {
      b = 0x7F;
      ++p->clamped;
    }
    p->event.bytes[i] = b;
  }
  p->event.count = static_cast<uint8_t>(n);
  return true;
}

// The delta and the event at pos, which must end by limit; running is
// the running status in force (-1 for none).
Parsed parseevent(const uint8_t* d, size_t pos, size_t limit, int running) {
  Parsed p;
  p.fault = Fault::cut;
  if (!varlen(d, &pos, limit, &p.delta) || pos >= limit) return p;
  p.statuspos = pos;
  int status = d[pos];
  if (status < 0x80) {
    if (running < 0) {
      p.fault = Fault::nostatus;
      return p;
    }
    status = running;
  } else {
    ++pos;
  }
  p.event.status = static_cast<uint8_t>(status);
  if (status < 0xF0) {
    if (!databytes(d, &pos, limit, (status & 0xE0) == 0xC0 ? 1 : 2, &p)) return p;
  } else if (status == 0xF0 || status == 0xF7) {
    if (!framesysex(d, pos, limit, &p.event, &pos)) return p;
  } else if (status == 0xF2 || status == 0xF3) {
    if (!databytes(d, &pos, limit, status == 0xF2 ? 2 : 1, &p)) return p;
  } else if (status == 0xFF) {
    if (pos >= limit) return p;
    p.event.type = d[pos++];
    uint32_t length = 0;
    if (!varlen(d, &pos, limit, &length) || length > limit - pos) return p;
    p.event.data = d + pos;
    p.event.length = length;
    pos += length;
  } else if (status == 0xF1 || status == 0xF4 || status == 0xF5 || status == 0xF9 || status == 0xFD) {
    p.fault = Fault::undefined;
    return p;
  }
  p.end = pos;
  p.fault = Fault::none;
  return p;
}

// Whether the bytes from pos frame as clean events for a good stretch: the
// track's end reached exactly, an end of track, or this many events.
const int resyncevents = 16;
bool cleanahead(const uint8_t* d, size_t pos, size_t limit, int running, int events) {
  for (int i = 0; i < events && pos < limit; ++i) {
    Parsed p = parseevent(d, pos, limit, running);
    if (!p.clean()) return false;
    if (p.endoftrack()) return true;
    if (p.event.status < 0xF0) running = p.event.status;
    pos = p.end;
  }
  return true;
}

// One track chunk's events, mended.
class TrackRepair {
public:
  TrackRepair(const uint8_t* data, size_t size, int number, RepairLog* log)
      : d_(data), size_(size), number_(number), log_(log) {}

  // Reads the track whose data begin at begin and whose length field says
  // they end at statedend; returns where the next chunk is looked for.
  size_t read(size_t begin, uint64_t statedend, ImageSink* track) {
    size_t pos = begin;
    size_t limit = statedend < size_ ? static_cast<size_t>(statedend) : size_;
    if (statedend > size_) log_->add(RepairLog::pastend, 1, number_, 0);
    bool extended = false;
    size_t next = limit;
    while (pos < limit) {
      if (extended && istrack(d_, size_, pos)) break;
      Parsed p = parseevent(d_, pos, limit, running_);
      if (p.fault == Fault::cut && !extended && limit < size_) {
        // The stated length ends inside an event: the events go on past it.
        Parsed whole = parseevent(d_, pos, size_, running_);
        if (whole.fault != Fault::cut) {
          log_->add(RepairLog::overrun, 1, number_, tick_ + whole.delta);
          limit = size_;
          extended = true;
          p = whole;
        }
      }
      if (p.fault == Fault::cut) {
        log_->add(limit == size_ ? RepairLog::cutshort : RepairLog::partialevent, limit - pos, number_, tick_);
        pos = limit;
        break;
      }
      if (p.fault != Fault::none) {
        tick_ += p.delta;
        pos = resync(p, limit);
        continue;
      }
      tick_ += p.delta;
      pos = p.end;
      if (!p.endoftrack()) {
        take(p, track);
        continue;
      }
      endoftrack(p);
      // A track tag after the end of track: the length was too long, and
      // the next chunk begins there.
      size_t stop = nexttag(pos, limit);
      if (stop != limit) {
        log_->add(RepairLog::longlength, 1, number_, tick_);
        limit = stop;
        next = stop;
      }
      // Bytes after it are events to keep when they begin as events do
      // (they are then read on and mended like any); else garbage.
      if (pos < limit && !cleanahead(d_, pos, limit, running_, resyncevents)) {
        log_->add(RepairLog::garbageaftereot, limit - pos, number_, tick_);
        pos = limit;
      }
    }
    if (extended) next = pos;
    track->endtrack(ended_ && eottick_ > tick_ ? eottick_ : tick_);
    if (!ended_) log_->add(RepairLog::noeot, 1, number_, tick_);
    return next;
  }

private:
  void take(const Parsed& p, ImageSink* track) {
    if (p.event.status < 0xF0) running_ = p.event.status;
    if (ended_) log_->add(RepairLog::aftereot, 1, number_, tick_);
    if (p.clamped > 0) log_->add(RepairLog::databyte, p.clamped, number_, tick_);
    if (p.event.closesysex) log_->add(RepairLog::opensysex, 1, number_, tick_);
    if (p.event.status == 0xFF && p.event.type >= 0x80) {
      log_->add(RepairLog::badmetatype, 1, number_, tick_);
      return;
    }
    ImageEvent e = p.event;
    e.tick = tick_;
    track->event(e);
  }

  void endoftrack(const Parsed& p) {
    if (p.event.length != 0) log_->add(RepairLog::eotdata, 1, number_, tick_);
    ended_ = true;
    eottick_ = tick_;
  }

  // The first track tag in pos..limit, or limit.
  size_t nexttag(size_t pos, size_t limit) const {
    while (pos + 4 <= limit) {
      const void* m = std::memchr(d_ + pos, 'M', limit - pos);
      if (m == nullptr) break;
      pos = static_cast<size_t>(static_cast<const uint8_t*>(m) - d_);
      if (istrack(d_, size_, pos)) return pos;
      ++pos;
    }
    return limit;
  }

  // After an event that cannot be framed at p.statuspos: its bytes are
  // dropped up to the first place from which the events frame cleanly, and
  // the delta before it counts towards the next event's time.
  size_t resync(const Parsed& p, size_t limit) {
    RepairLog::Kind kind = p.fault == Fault::nostatus ? RepairLog::nostatus : RepairLog::undefinedstatus;
    size_t at = p.statuspos + 1;
    while (at < limit && !cleanahead(d_, at, limit, running_, resyncevents)) ++at;
    log_->add(kind, at - p.statuspos, number_, tick_);
    return at;
  }

  const uint8_t* d_;
  size_t size_;
  int number_;
  RepairLog* log_;
  int running_ = -1;
  uint64_t tick_ = 0;
  bool ended_ = false;
  uint64_t eottick_ = 0;
};

}  // namespace

void RepairLog::add(Kind kind, uint64_t n, int track, uint64_t tick) {
  Tally& t = tallies_[kind];
  if (t.count == 0) {
    t.track = track;
    t.tick = tick;
  }
  t.count += n;
}

bool RepairLog::tolerated() const {
  for (int k = 0; k < count; ++k)
    if (tallies_[k].count > 0 && k != beforeheader && k != afterlast) return false;
  return true;
}

std::vector<std::string> RepairLog::lines() const {
  // What each kind counts and what was done, by kind.
  static const char* const texts[] = {
      "bytes before the header chunk: dropped",
      "header with a format other than 0, 1 and 2: written as format 1 (0 for one track)",
      "format 0 header over several tracks: written as format 1",
      "file without a track: one empty track written",
      "track chunks beyond the header's count: kept, the count set",
      "tracks fewer than the header's count: the count set",
      "bytes between tracks, other chunks or stray bytes: dropped",
      "bytes after the last track: dropped",
      "bytes of a track cut short by the end of the file: the part event dropped, the track ended",
      "bytes at the end of a track that hold no whole event: dropped",
      "track lengths reaching past the end of the file: set to the events",
      "events running past their track's length: kept, the events read on to the end of track",
      "track lengths reaching into the next track chunk: set to the end of track",
      "data bytes of 0x80 or more: set to 0x7F",
      "bytes of running status with no status before it: dropped to where the events frame again",
      "bytes from an undefined status byte on: dropped to where the events frame again",
      "meta events of a type of 0x80 or more: dropped",
      "system-exclusive messages without their final F7: F7 added",
      "ends of track with data: the data dropped",
      "events after an end of track: kept, the end of track moved after them",
      "bytes after an end of track that hold no events: dropped",
      "tracks without an end of track: one added after the last event",
  };
  static_assert(sizeof texts / sizeof texts[0] == count, "one text per kind");
  std::vector<std::string> out;
  for (int k = 0; k < count; ++k) {
    const Tally& t = tallies_[k];
    if (t.count == 0) continue;
    std::string line = std::to_string(t.count) + " " + texts[k];
    if (k == betweentracks || k == afterlast) line += " (first after track " + std::to_string(t.track) + ")";
    else if (t.track == 0) line += " (in the header)";
    else line += " (first in track " + std::to_string(t.track) + " at tick " + std::to_string(t.tick) + ")";
    out.push_back(line);
  }
  return out;
}

std::string readimage(const uint8_t* data, size_t size, int64_t headerpos, ImageSink* sink, RepairLog* log) {
  if (headerpos < 0) return "no header chunk";
  size_t at = static_cast<size_t>(headerpos);
  if (size - at < 14) return "the header chunk is cut short by the end of the file";
  uint32_t headerlength = be32(data + at + 4);
  if (headerlength < 6) return "a header chunk shorter than 6 bytes";
  if (headerlength > size - at - 8) return "the header chunk's length reaches past the end of the file";
  uint16_t format = be16(data + at + 8);
  uint16_t stated = be16(data + at + 10);
  int16_t division = static_cast<int16_t>(be16(data + at + 12));
  if (division == 0) return "division 0 in the header: a tick has no length";
  if (division < 0 && (division & 0xFF) == 0) return "a SMPTE division of 0 ticks per frame: a tick has no length";
  if (at > 0) log->add(RepairLog::beforeheader, at, 0, 0);
  sink->header(division, data + at + 14, headerlength - 6);
  size_t found = 0;

  size_t pos = at + 8 + headerlength;
  uint64_t stray = 0;
  int strayafter = 0;
  while (pos < size) {
    if (istrack(data, size, pos)) {
      if (stray > 0) log->add(RepairLog::betweentracks, stray, strayafter, 0);
      stray = 0;
      if (found >= 32767) return "more than 32767 track chunks";
      int number = static_cast<int>(++found);
      sink->track();
      TrackRepair track(data, size, number, log);
      pos = track.read(pos + 8, static_cast<uint64_t>(pos) + 8 + be32(data + pos + 4), sink);
      continue;
    }
    // Not a track: a chunk of another type when its tag is text and its
    // length fits, else stray bytes up to the next track tag.
    size_t skip = 0;
    bool chunk = size - pos >= 8;
    for (int i = 0; chunk && i < 4; ++i) chunk = data[pos + i] >= 0x20 && data[pos + i] <= 0x7E;
    if (chunk && be32(data + pos + 4) <= size - pos - 8) {
      skip = 8 + be32(data + pos + 4);
    } else {
      skip = size - pos;
      for (size_t m = pos + 1; m + 8 <= size; ++m)
        if (istrack(data, size, m)) {
          skip = m - pos;
          break;
        }
    }
    if (stray == 0) strayafter = static_cast<int>(found);
    stray += skip;
    pos += skip;
  }
  if (stray > 0) log->add(RepairLog::afterlast, stray, strayafter, 0);

  if (found > stated) log->add(RepairLog::morechunks, found - stated, static_cast<int>(stated) + 1, 0);
  if (found < stated) log->add(RepairLog::fewerchunks, stated - found, 0, 0);
  // Format 0 is one track; other formats may hold none.
  if (found == 0 && (format == 0 || format > 2)) {
    log->add(RepairLog::notracks, 1, 0, 0);
    sink->track();
    sink->endtrack(0);
    found = 1;
  }
  if (format > 2) {
    log->add(RepairLog::badformat, 1, 0, 0);
    format = found > 1 ? 1 : 0;
  } else if (format == 0 && found > 1) {
    log->add(RepairLog::formatzerotracks, 1, 0, 0);
    format = 1;
  }
  sink->finish(static_cast<int16_t>(format));
  return "";
}

void ImageCollector::header(int16_t division, const uint8_t* extra, uint32_t extralength) {
  image_->division = division;
  image_->headerextra = extra;
  image_->headerextralength = extralength;
  image_->tracks.clear();
}

void ImageFileWriter::bytes(const void* p, size_t n) {
  if (n > 0 && std::fwrite(p, 1, n, out_) != n) failed_ = true;
  written_ += n;
}

void ImageFileWriter::be(uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) byte(static_cast<uint8_t>(v >> (8 * i)));
}

void ImageFileWriter::varlen(uint32_t v) {
  uint8_t b[4];
  int n = 0;
  b[n++] = v & 0x7F;
  while ((v >>= 7) != 0 && n < 4) b[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
  while (n > 0) byte(b[--n]);
}

// A delta of any size: a variable-length number holds 28 bits, so a longer
// pause goes in steps of empty text events, which sound nothing.
void ImageFileWriter::delta(uint64_t d) {
  while (d > 0x0FFFFFFF) {
    varlen(0x0FFFFFFF);
    bytes("\xFF\x01\x00", 3);
    d -= 0x0FFFFFFF;
  }
  varlen(static_cast<uint32_t>(d));
}

// Puts an n-byte value at an earlier offset and comes back to the end.
void ImageFileWriter::patch(uint64_t at, uint32_t value, int n) {
  uint8_t b[4];
  for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
  if (std::fflush(out_) != 0 || fseeko(out_, static_cast<off_t>(at), SEEK_SET) != 0 ||
      std::fwrite(b, 1, static_cast<size_t>(n), out_) != static_cast<size_t>(n) || std::fflush(out_) != 0 ||
      fseeko(out_, 0, SEEK_END) != 0)
    failed_ = true;
}

void ImageFileWriter::header(int16_t division, const uint8_t* extra, uint32_t extralength) {
  bytes("MThd", 4);
  be(6 + extralength, 4);
  be(0, 4);  // format and track count, filled in by finish
  be(static_cast<uint16_t>(division), 2);
  bytes(extra, extralength);
}

void ImageFileWriter::track() {
  bytes("MTrk", 4);
  be(0, 4);
  trackstart_ = written_;
  tick_ = 0;
  ++ntracks_;
}

void ImageFileWriter::event(const ImageEvent& e) {
  delta(e.tick - tick_);
  tick_ = e.tick;
  byte(e.status);
  if (e.status == 0xF0 || e.status == 0xF7) {
    varlen(e.length + (e.closesysex ? 1 : 0));
    bytes(e.data, e.length);
    if (e.closesysex) byte(0xF7);
  } else if (e.status == 0xFF) {
    byte(e.type);
    varlen(e.length);
    bytes(e.data, e.length);
  } else {
    bytes(e.bytes, e.count);
  }
}

void ImageFileWriter::endtrack(uint64_t end) {
  delta(end > tick_ ? end - tick_ : 0);
  bytes("\xFF\x2F\x00", 3);
  uint64_t length = written_ - trackstart_;
  if (length > 0xFFFFFFFFu) failed_ = true;
  patch(trackstart_ - 4, static_cast<uint32_t>(length), 4);
}

void ImageFileWriter::finish(int16_t format) {
  patch(8, static_cast<uint32_t>(static_cast<uint16_t>(format)) << 16 | (ntracks_ & 0xFFFF), 4);
  if (std::fflush(out_) != 0) failed_ = true;
}

bool writeimage(const Image& image, FILE* out) {
  ImageFileWriter w(out);
  w.header(image.division, image.headerextra, image.headerextralength);
  for (const ImageTrack& t : image.tracks) {
    w.track();
    for (const ImageEvent& e : t.events) w.event(e);
    w.endtrack(t.end);
  }
  w.finish(image.format);
  return w.ok();
}

namespace {

// The input's bytes, mapped for reading.
class MappedFile {
public:
  ~MappedFile() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  // False, with errno set, when the file cannot be mapped.
  bool map(FILE* file) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0) return false;
    size_ = static_cast<size_t>(st.st_size);
    if (size_ == 0) return true;
    void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fileno(file), 0);
    if (p == MAP_FAILED) return false;
    data_ = p;
    return true;
  }
  const uint8_t* data() const { return static_cast<const uint8_t*>(data_); }
  size_t size() const { return size_; }

private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

// Where the library's reader finds the header chunk (behind a wrapper
// too), so that a repair starts where a copy would.
int64_t findheaderpos(FILE* input) {
  SmfReader finder(nullptr, input, SmfStream::readwhole);
  return finder.findheader();
}

// The temporary file that holds the repaired or converted file, closed
// unless it is handed on.
class TemporaryFile {
public:
  ~TemporaryFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  bool create() {
    int fd = anonymoustempfile();
    file_ = fd < 0 ? nullptr : fdopen(fd, "w+b");
    if (file_ == nullptr && fd >= 0) close(fd);
    return file_ != nullptr;
  }
  FILE* file() const { return file_; }
  FILE* release() {
    FILE* f = file_;
    file_ = nullptr;
    return f;
  }
  // What went wrong, with errno's reason.
  std::string failure() const {
    return std::string("cannot write a temporary file in ") + tempfolder() + ": " + std::strerror(errno);
  }

private:
  FILE* file_ = nullptr;
};

int refuse(const char* name, const char* what, const std::string& why) {
  reportproblem(name, "error", (std::string(what) + why).c_str());
  return 1;
}

}  // namespace

int reshapeinput(FILE* input, const char* name, const Reshape& how, FILE** result) {
  *result = input;
  if (!how.repair && how.format < 0) return 0;
  const char* refused = how.repair ? "not repaired: " : "not converted: ";
  MappedFile mapped;
  if (!mapped.map(input)) return refuse(name, "cannot read: ", std::strerror(errno));
  int64_t headerpos = mapped.size() == 0 ? -1 : findheaderpos(input);
  TemporaryFile out;
  if (!out.create()) return refuse(name, "", out.failure());
  // A repair alone is written as it is read; a conversion needs the whole.
  Image image;
  ImageCollector collector(&image);
  ImageFileWriter writer(out.file());
  ImageSink* sink = how.format >= 0 ? static_cast<ImageSink*>(&collector) : &writer;
  RepairLog log;
  std::string why = readimage(mapped.data(), mapped.size(), headerpos, sink, &log);
  if (!why.empty()) return refuse(name, refused, why);
  if (!how.repair && !log.tolerated()) {
    for (const std::string& line : log.lines()) reportproblem(name, "warning", line.c_str());
    return refuse(name, refused, "the faults above need --repair");
  }
  // What the copy itself leaves out with a warning, a conversion too.
  for (const std::string& line : log.lines()) reportproblem(name, how.repair ? "repaired" : "warning", line.c_str());
  bool written = writer.ok();
  if (how.format >= 0) {
    why = convertformat(&image, how.format);
    if (!why.empty()) return refuse(name, "not converted: ", why);
    written = writeimage(image, out.file());
  }
  if (!written || fseeko(out.file(), 0, SEEK_SET) != 0) return refuse(name, "", out.failure());
  *result = out.release();
  return 0;
}
