// SmfReader framing: construction and opening, the header search and checks,
// the track walk with its tick and millisecond clocks, the byte readers,
// the channel look-ahead and positioning at a track.
#include <notaflux/smfreader.h>

#include <notaflux/sysex.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "check.h"
#include "overrideprobe.h"
#include "smfreader_events.h"
#include "smfreader_walk.h"

namespace notaflux {

namespace {

const uint32_t headertag = 0x4D546864;  // "MThd"
const uint32_t tracktag = 0x4D54726B;   // "MTrk"
const uint32_t largedelta = 0x1000000;

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 wide;
#endif

// A position reached by adding a length read from the file. Lengths are
// 32-bit and unchecked, so the sum is formed in 64 bits and held at the
// greatest position: a chunk that claims more than the file holds then
// simply ends in a failed read at the end of the data.
int32_t offsetpos(int32_t pos, int64_t n) {
  return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(pos) + n, INT32_MAX));
}

// Whether a file holds more bytes than 32-bit positions reach. The stream
// gives such a file's length as the largest position (SmfStream's open),
// which a file of exactly that size has too, so the file itself is asked.
// The reader's reads seek before they read, so the file's position is free.
bool beyondpositions(FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  return std::ftell(file) > INT32_MAX;
}

}  // namespace

// The share of the file read so far. The product is taken in 64 bits so
// that files of any size up to 2 GiB give the right figure; a read position
// beyond the end (a meta event claiming more bytes than the file has) counts
// as the whole file. The figure changes a hundred times a file but is asked
// for at every event, so the positions that give the last figure are kept
// and only a position outside them costs a division.
void SmfReader::reportprogress() {
  if (progressknown()) return;
  int64_t length = midilength();
  int64_t percent = length > 0 ? static_cast<int64_t>(readpos_) * 100 / length : 0;
  percent = std::min<int64_t>(std::max<int64_t>(percent, 0), 100);
  progresslength_ = length_;
  progresspercent_ = static_cast<int16_t>(percent);
  if (length <= 0) {
    progresslow_ = INT32_MIN;
    progressspan_ = UINT64_C(1) << 32;
  } else if (readpos_ < 0) {
    progresslow_ = 0;
    progressspan_ = 0;
  } else {
    const detail::ShareSpan span = detail::sharespan(readpos_, length);
    progresslow_ = span.low;
    progressspan_ = span.span;
  }
  if (percent != lastpercent_) {
    lastpercent_ = static_cast<int16_t>(percent);
    progress(lastpercent_);
  }
}


SmfReader::SmfReader(const char* name, FILE* file, int16_t mode)
    : SmfStream(nullptr, nullptr, 0),
      options_(0),
      format_(0),
      ntracks_(0),
      unitsperbeat_(0),
      curtrack_(0),
      trackchannel_(-1),
      curticks_(0),
      curmillis_(0),
      millirest_(0),
      millidivisor_(0),
      tempo_(0),
      lastpercent_(0),
      runningstatus_(-1),
      chunklength_(0),
      trackdone_(0),
      stopped_(0),
      chunkstart_(0),
      eventstart_(0),
      readpos_(0),
      varlensize_(0),
      ownpeek_(0),
      ownreadevent_(0),
      owntime_(0),
      directpeek_(0),
      directreadevent_(0),
      owntimeonly_(0),
      progresslow_(0),
      progressspan_(0),
      progresslength_(0),
      progresspercent_(0),
      clocktempo_(0),
      clockdivisor_(0),
      clockquotient_(0),
      clockremainder_(0),
      clockreciprocal_(0) {
  // While this constructor runs, the object's virtual table is SmfReader's.
  ownpeek_ = peekentry(*this);
  ownreadevent_ = readevententry(*this);
  owntime_ = timeentry(*this);
  open(name, file, mode);
}

SmfReader::~SmfReader() {}

int SmfReader::open(const char* name, FILE* file, int16_t mode) {
  readpos_ = 0;
  chunkstart_ = 0;
  eventstart_ = 0;
  trackchannel_ = -1;
  curticks_ = 0;
  curmillis_ = 0;
  millirest_ = 0;
  millidivisor_ = 0;
  tempo_ = 0;
  format_ = 0;
  ntracks_ = 0;
  unitsperbeat_ = 0;
  curtrack_ = 0;
  chunklength_ = 0;
  lastpercent_ = 0;
  trackdone_ = 0;
  stopped_ = 0;
  directpeek_ = 0;
  directreadevent_ = 0;
  return SmfStream::open(name, file, mode);
}

int SmfReader::readfile() {
  stopped_ = 0;
  if (!readheader()) return 0;
  // An int counter, so that a header announcing 32767 tracks still ends.
  int n = 1;
  for (; n <= ntracks_; ++n) {
    curtrack_ = static_cast<int16_t>(n);
    if (!readtrack(curtrack_)) return 0;
  }
  curtrack_ = static_cast<int16_t>(n);
  if (readpos_ >= midilength()) {
    lastpercent_ = 100;
    progress(100);
  } else {
    detail::smfparse::reportleftover(*this, readpos_);
  }
  endfile();
  return 1;
}

int SmfReader::readheader() {
  stopped_ = 0;
  if (file() == nullptr) return 0;
  // Refused at once: read on, it would fail only at the largest position.
  if (midilength() == INT32_MAX && beyondpositions(file())) {
    error("file too large");
    return 0;
  }
  if (findheader() < 0 || readlong() != headertag) {
    error("missing midi header MThd");
    return 0;
  }
  chunklength_ = readlong();
  chunkstart_ = readpos_ - 8;
  if (chunklength_ < 6) {
    error("illegal midi header");
    return 0;
  }
  format_ = static_cast<int16_t>(readshort());
  if (format_ < 0 || format_ > 2) {
    error("invalid midi version");
    return 0;
  }
  ntracks_ = static_cast<int16_t>(readshort());
  unitsperbeat_ = static_cast<int16_t>(readshort());
  millidivisor_ = static_cast<int32_t>(unitsperbeat_) * 1000;
  tempo_ = 500000;
  if (format_ == 0 && ntracks_ > 1) warning("wrong midi type");
  header(format_, ntracks_, unitsperbeat_);
  seek(offsetpos(chunkstart_, static_cast<int64_t>(chunklength_) + 8));
  if (stopped_) return 0;
  chunkstart_ = 0;
  return 1;
}

// The track's events, from the read position to end. Late holds the
// clock back (lateclock); Time calls time(), left out where it is
// SmfReader's own, which does nothing: four walks, so that neither choice
// costs the event path anything. False where readtrack fails.
template <bool Late, bool Time>
bool SmfReader::walkevents(int64_t trueend, int32_t end) {
  while (!trackdone_ && readpos_ < trueend) {
    if (!progressknown()) reportprogress();
    const uint32_t delta = detail::readdelta(*this);
    bool pause = delta >= largedelta;
    if (pause) {
      largepause(static_cast<int32_t>(delta));
      if (!(options_ & keeppauses)) {
        trackdone_ = 1;
        break;
      }
    }
    if (Time) time(static_cast<int32_t>(delta));
    if (stopped_) {
      if (Late) catchupclock();
      return false;
    }
    curticks_ += delta;
    // The pause was reported above: the clock only moves on. With
    // lateclock a short delta, which no pause rule concerns, waits.
    if (Late && delta < 1000) {
      lateticks_ += delta;
    } else {
      if (Late) catchupclock();
      if (pause) addmillis(delta);
      else if (!quickclock(delta)) advancetime(delta);
    }
    // SmfReader's own readevent, parsed in line.
    int32_t length = directreadevent_ ? detail::smfparse::parseevent(*this, end) : readevent(end);
    if (length <= 0) {
      trackdone_ = 0;
      if (Late) catchupclock();
      return false;
    }
    if (stopped_) {
      if (Late) catchupclock();
      return false;
    }
  }
  return true;
}

int SmfReader::readtrack(int16_t n) {
  chunkstart_ = readpos_;
  if (stopped_) return 0;
  trackdone_ = 0;
  curticks_ = 0;
  curmillis_ = 0;
  millirest_ = 0;
  lateticks_ = 0;
  runningstatus_ = -1;
  // A stream opened for writing hands out its window by other rules.
  directpeek_ = ownpeek_ != 0 && !writing_ && peekentry(*this) == ownpeek_;
  directreadevent_ = ownreadevent_ != 0 && readevententry(*this) == ownreadevent_;
  owntimeonly_ = owntime_ != 0 && timeentry(*this) == owntime_;
  if (readlong() != tracktag) {
    error("missing midi track MTrk");
    return 0;
  }
  chunklength_ = readlong();
  // A file cut inside the length field has no track to walk.
  if (stopped_) return 0;
  trackchannel_ = scanchannel(chunklength_);
  track(n, static_cast<int32_t>(chunklength_), trackchannel_);
  chunkstart_ = readpos_;
  // The loop compares with the true end, so that a chunk claiming more than
  // the file holds ends in a failed read even next to the largest position.
  int64_t trueend = static_cast<int64_t>(chunkstart_) + chunklength_;
  int32_t end = offsetpos(chunkstart_, chunklength_);
  runningstatus_ = -1;
  if (!(options_ & skipevents)) {
    bool late = options_ & lateclock;
    bool walked = owntimeonly_ ? (late ? walkevents<true, false>(trueend, end) : walkevents<false, false>(trueend, end))
                               : (late ? walkevents<true, true>(trueend, end) : walkevents<false, true>(trueend, end));
    if (!walked) return 0;
  }
  trackdone_ = 0;
  catchupclock();
  seek(end);
  endtrack(n);
  return 1;
}

// Bytes after the tracks that the header states are not read: a header
// that counts fewer tracks than the file holds, or the rest of a chunk
// that lost its start.
void detail::smfparse::reportleftover(SmfReader& r, int32_t end) {
  char text[64];
  std::snprintf(text, sizeof text, "%ld bytes after the stated tracks", static_cast<long>(r.midilength() - end));
  r.warning(text);
}

// ---- byte readers ----

const uint8_t* SmfReader::readbytes(uint16_t n) {
  const uint8_t* p = windowpeek(n);
  if (p != nullptr) {
    readpos_ += n;
    return p;
  }
  p = peek(n);
  if (p != nullptr) {
    readpos_ = offsetpos(readpos_, n);
    return p;
  }
  if (bufsize() == 0) {
    error("out of memory");
  } else if (n > bufsize()) {
    warning("midi event larger than internal bufsize ignored");
  } else if (n > 0) {
    error("unexpected end of file");
    trackdone_ = 1;
    stopped_ = 1;
  }
  return nullptr;
}

int16_t SmfReader::readbyte() {
  const uint8_t* p = windowpeek(1);
  if (p != nullptr) {
    ++readpos_;
    return p[0];
  }
  p = readbytes(1);
  return p ? p[0] : -1;
}

uint16_t SmfReader::readshort() {
  const uint8_t* p = readbytes(2);
  return p ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
}

uint32_t SmfReader::readtriple() {
  const uint8_t* p = readbytes(3);
  return p ? static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2] : 0;
}

uint32_t SmfReader::readlong() {
  const uint8_t* p = readbytes(4);
  if (p == nullptr) return 0;
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint32_t SmfReader::readvarlen() {
  uint32_t value = 0;
  varlensize_ = 0;
  while (varlensize_ < 4) {
    int16_t byte = takebyte();
    if (byte < 0) {
      error("unexpected end of file");
      stopped_ = 1;
      return 0;
    }
    ++varlensize_;
    value = value << 7 | (byte & 0x7F);
    if (byte < 0x80) break;
  }
  return value;
}

int SmfReader::skip(int32_t n) {
  if (n < 0 || static_cast<int64_t>(readpos_) + n > midilength()) return 0;
  readpos_ += n;
  return 1;
}

void SmfReader::seek(int32_t pos) {
  if (pos >= 0) readpos_ = pos;
}

// ---- framing ----

// The tag may follow other data (a wrapper chunk, for instance). Each window
// is searched to within three bytes of its end, and the next window starts
// there, so a tag split between two windows is still found.
int32_t SmfReader::findheader() {
  int32_t i = 0;
  while (i < 1024 && i < midilength()) {
    readpos_ = i;
    uint16_t n = available(i);
    const uint8_t* p = peek(n);
    if (p == nullptr) break;
    int32_t first = i;
    for (; n >= 4; ++p, ++i, --n) {
      if (std::memcmp(p, "MThd", 4) == 0) {
        readpos_ = i;
        return i;
      }
    }
    // A window too small to hold a tag would never move on.
    if (i == first || midilength() - i < 4) break;
  }
  readpos_ = 0;
  return -1;
}

namespace {

// The look-ahead reads like the byte readers but reports nothing and leaves
// the stop flags alone: a track cut short is the event parser's to report.
class QuietReads {
public:
  explicit QuietReads(SmfReader& reader) : r_(reader) {}
  const uint8_t* bytes(uint16_t n) {
    const uint8_t* p = r_.peek(n);
    if (p != nullptr) r_.readpos_ = offsetpos(r_.readpos_, n);
    return p;
  }
  int16_t byte() {
    const uint8_t* p = bytes(1);
    return p ? p[0] : -1;
  }
  bool varlen(uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      int16_t b = byte();
      if (b < 0) return false;
      value = value << 7 | (b & 0x7F);
      if (b < 0x80) break;
    }
    return true;
  }

private:
  SmfReader& r_;
};

}  // namespace

int16_t SmfReader::scanchannel(uint32_t length) {
  if (options_ & skipevents) return -1;
  int16_t result = -1;
  int32_t save = readpos_;
  int16_t running = -1;
  uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(available(readpos_), length));
  if (peek(n) == nullptr) return -1;
  int32_t end = readpos_ + n;
  QuietReads in(*this);
  bool going = true;
  while (going && readpos_ < end) {
    int16_t channel = -1;
    uint32_t delta;
    if (!in.varlen(delta)) break;
    int16_t status;
    const uint8_t* next = peek(1);
    if (next != nullptr && next[0] < 0x80 && running >= 0) {
      status = running;
    } else {
      status = in.byte();
    }
    if (status >= 0x80 && status < 0xF0) {
      int datasize = (status >= 0xC0 && status < 0xE0) ? 1 : 2;
      if (in.bytes(static_cast<uint16_t>(datasize)) == nullptr) break;
      channel = status & 0x0F;
      running = status;
    } else {
      switch (status) {
        case 0xF0: {
          int32_t sysexlen = measuresysex(end - readpos_);
          going = sysexlen != 0 && skip(sysexlen);
          break;
        }
        case 0xF2:
          going = in.bytes(2) != nullptr;
          break;
        case 0xF3:
          going = in.byte() >= 0;
          break;
        case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE:
          break;
        case 0xFF: {
          uint32_t metalen;
          going = in.byte() >= 0 && in.varlen(metalen);
          if (going) skip(static_cast<int32_t>(metalen));
          break;
        }
        default:
          going = false;
          break;
      }
    }
    if (channel >= 0) {
      if (result == -1) {
        result = channel;
      } else if (channel != result) {
        result = -2;
        going = false;
      }
    }
  }
  readpos_ = save;
  return result;
}

void SmfReader::settrackchannel(int16_t channel) {
  NOTAFLUX_CHECK(channel >= -1 && channel <= 15);
  trackchannel_ = channel;
}

int32_t SmfReader::seektrack(int16_t n) {
  if (n <= 0) return -1;
  if (findheader() < 0 || readlong() != headertag) return -1;
  uint32_t headerlength = readlong();
  format_ = static_cast<int16_t>(readshort());
  ntracks_ = static_cast<int16_t>(readshort());
  unitsperbeat_ = static_cast<int16_t>(readshort());
  millidivisor_ = static_cast<int32_t>(unitsperbeat_) * 1000;
  tempo_ = 500000;
  seek(offsetpos(readpos_, static_cast<int64_t>(headerlength) - 6));
  if (ntracks_ < n) return -1;
  for (curtrack_ = 1; curtrack_ < n; ++curtrack_) {
    if (readlong() != tracktag) return -1;
    uint32_t length = readlong();
    seek(offsetpos(readpos_, length));
  }
  return readpos_;
}

// ---- clocks ----

// The clock keeps whole milliseconds and the exact rest in 1/millidivisor_
// millisecond units. Taking the whole delta at once in 64 bits gives the
// same clocks as adding one tick at a time (r × delta < 2^64), wrap-around
// of curmillis_ included, in constant time.
// For a short delta under the tempo last seen, the rest plus r × delta
// stays below 1000 × 2^32 < 2^42. A product with the reciprocal of the
// divisor (2^64 / divisor, less at most 1) falls short of the whole
// milliseconds in such a number by at most 1, so one comparison, made
// without a branch (whether it carries is as good as random), makes the
// division exact. A divisor of 0 never passes the test: no rest is below it.
inline bool SmfReader::quickclock(uint32_t delta) {
  uint32_t divisor = static_cast<uint32_t>(millidivisor_);
  if (delta >= 1000 || tempo_ != clocktempo_ || divisor != clockdivisor_ || millirest_ >= divisor) return false;
  uint64_t rest = millirest_ + static_cast<uint64_t>(clockremainder_) * delta;
#ifdef __SIZEOF_INT128__
  uint64_t carry = static_cast<uint64_t>(static_cast<wide>(rest) * clockreciprocal_ >> 64);
  rest -= carry * divisor;
  uint64_t over = rest >= divisor ? 1 : 0;
  carry += over;
  rest -= over * divisor;
#else
  uint64_t carry = rest / divisor;
  rest %= divisor;
#endif
  curmillis_ += delta * clockquotient_ + static_cast<uint32_t>(carry);
  millirest_ = static_cast<uint32_t>(rest);
  return true;
}

void SmfReader::advancetime(uint32_t delta) {
  if (quickclock(delta)) return;
  uint32_t divisor = static_cast<uint32_t>(millidivisor_);
  if (delta == 0 || divisor == 0) return;
  if (tempo_ != clocktempo_ || divisor != clockdivisor_) {
    clocktempo_ = tempo_;
    clockdivisor_ = divisor;
    clockquotient_ = tempo_ / divisor;
    clockremainder_ = tempo_ % divisor;
    clockreciprocal_ = UINT64_MAX / divisor;
  }
  if ((delta / 1000) * clockquotient_ >= 3600 || delta >= largedelta) {
    largepause(static_cast<int32_t>(delta));
    if (!(options_ & keeppauses)) {
      trackdone_ = 1;
      curmillis_ = delta * clockquotient_;
      millirest_ = 0;
      return;
    }
  }
  addmillis(delta);
}

// The exact clock step without the pause rule: r × delta < 2^25 × 2^32
// fits 64 bits with the rest added.
void SmfReader::addmillis(uint32_t delta) {
  uint32_t divisor = static_cast<uint32_t>(millidivisor_);
  if (delta == 0 || divisor == 0) return;
  uint32_t q = tempo_ / divisor;
  uint32_t r = tempo_ % divisor;
  if (r == 0) {
    curmillis_ += delta * q;
    return;
  }
  uint64_t rest = static_cast<uint64_t>(millirest_) + static_cast<uint64_t>(r) * delta;
  curmillis_ += delta * q + static_cast<uint32_t>(rest / divisor);
  millirest_ = static_cast<uint32_t>(rest % divisor);
}

// The distance between the two clock readings in 1/millidivisor_ ms units
// is at most (2^32 - 1)^2 + 2^32 - 1 < 2^64, so the count of whole ticks in
// it is one 64-bit division.
uint32_t SmfReader::tickatmillis(uint32_t millis, uint32_t rest) {
  if (tempo_ == 0) return curticks_;
  uint32_t divisor = static_cast<uint32_t>(millidivisor_);
  bool forward = millis > curmillis_ || (millis == curmillis_ && rest >= millirest_);
  uint32_t dm = forward ? millis - curmillis_ : curmillis_ - millis;
  int64_t dr = forward ? static_cast<int64_t>(rest) - millirest_ : static_cast<int64_t>(millirest_) - rest;
  uint64_t span = static_cast<uint64_t>(dm) * divisor;
  if (dr >= 0) {
    span += static_cast<uint64_t>(dr);
  } else {
    uint64_t back = static_cast<uint64_t>(-dr);
    span = span >= back ? span - back : 0;
  }
  uint32_t ticks = static_cast<uint32_t>(span / tempo_);
  return forward ? curticks_ + ticks : curticks_ - ticks;
}

const char* SmfReader::readerversion() { return libversion(); }

}  // namespace notaflux
