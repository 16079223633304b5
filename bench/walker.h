// The baseline of the reading benchmarks: the least a program can do to
// frame every event of a file, without any library.
#ifndef NOTAFLUX_BENCH_WALKER_H
#define NOTAFLUX_BENCH_WALKER_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <queue>
#include <vector>

#include <unistd.h>

// For the contract walker: its cursor stays in registers only where every
// helper that takes it is inlined.
#if defined(__GNUC__)
#define NOTAFLUX_BENCH_INLINE inline __attribute__((always_inline))
#else
#define NOTAFLUX_BENCH_INLINE inline
#endif

// Where the walker's events go: nowhere by default. CallSink hands each
// delta and each event to a virtual function that the compiler cannot see,
// which is the least that a reader calling back for every event costs.
struct NoSink {
  void time(uint32_t) {}
  void message(int, int, int) {}
};

struct EventSink {
  virtual ~EventSink() = default;
  virtual void time(uint32_t delta) = 0;
  virtual void message(int status, int first, int second) = 0;
};

struct CallSink {
  EventSink* to;
  void time(uint32_t delta) { to->time(delta); }
  void message(int status, int first, int second) { to->message(status, first, second); }
};

// The contract walkers' window over the file and their position in it:
// freads of size bytes, with the byte readers a walk needs. Cursors that
// share one file (one a track) read at their place with pread, as the
// merged reader fills its track windows.
struct WalkCursor {
  static constexpr uint32_t windowsize = 1024;
  FILE* file;
  uint8_t* buffer;
  uint32_t pos = 0, fill = 0;
  uint64_t base = 0;
  bool ended = false;
  bool shared = false;
  uint32_t size = windowsize;

  int byte() {
    if (pos == fill && !refill()) return 0;
    return buffer[pos++];
  }
  bool refill() {
    base += fill;
    pos = 0;
    if (shared) {
      const ssize_t got = pread(fileno(file), buffer, size, static_cast<off_t>(base));
      fill = got > 0 ? static_cast<uint32_t>(got) : 0;
    } else {
      fill = static_cast<uint32_t>(std::fread(buffer, 1, size, file));
    }
    if (fill == 0) ended = true;
    return fill != 0;
  }
  bool take(uint8_t* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(byte());
    return !ended;
  }
  uint32_t number(int n) {
    uint32_t v = 0;
    while (n--) v = v << 8 | static_cast<uint32_t>(byte());
    return v;
  }
  // count: the bytes it took
  uint32_t varlen(uint8_t& count) {
    uint32_t v = 0;
    count = 0;
    for (int i = 0; i < 4; ++i) {
      int b = byte();
      ++count;
      v = v << 7 | (b & 0x7F);
      if (b < 0x80) break;
    }
    return v;
  }
  uint32_t varlen() {
    uint8_t count;
    return varlen(count);
  }
  void skip(uint32_t n) {
    while (n > 0) {
      if (pos == fill && !refill()) return;
      uint32_t piece = fill - pos < n ? fill - pos : n;
      pos += piece;
      n -= piece;
    }
  }
  int64_t offset() const { return static_cast<int64_t>(base + pos); }

  // The header chunk, its track count and division; false for anything else.
  bool header(uint32_t& ntracks, uint32_t& division) {
    uint8_t tag[4];
    if (!take(tag, 4) || std::memcmp(tag, "MThd", 4) != 0) return false;
    uint32_t length = number(4);
    number(2);
    ntracks = number(2);
    division = number(2);
    skip(length - 6);
    return true;
  }
  // A track chunk's tag and the length of its data; false for anything else.
  bool track(uint32_t& length) {
    uint8_t tag[4];
    if (!take(tag, 4) || std::memcmp(tag, "MTrk", 4) != 0) return false;
    length = number(4);
    return true;
  }
  // Past the data of a system or system-exclusive event of status s.
  void skipsystem(int s) {
    if (s == 0xF0 || s == 0xF7) skip(varlen());
    else if (s == 0xF2) skip(2);
    else if (s == 0xF3) skip(1);
  }
};

// The least a program can do to frame every event: 1024-byte freads, delta
// times, status bytes with running status, and the lengths of meta and
// system-exclusive events. Its window is an array of its own, not a
// WalkCursor's pointer, which would cost it one load a byte (6 % more
// instructions): it is every ratio's yardstick.
template <class Sink = NoSink>
class Walker {
public:
  explicit Walker(const char* path, Sink sink = Sink()) : file_(std::fopen(path, "rb")), sink_(sink) {}
  ~Walker() {
    if (file_) std::fclose(file_);
  }
  uint64_t events = 0, sum = 0;

  bool walk() {
    if (file_ == nullptr) return false;
    uint8_t tag[4];
    if (!take(tag, 4) || std::memcmp(tag, "MThd", 4) != 0) return false;
    uint32_t length = number(4);
    number(2);
    uint32_t ntracks = number(2);
    number(2);
    skip(length - 6);
    for (uint32_t track = 0; track < ntracks; ++track) {
      if (!take(tag, 4) || std::memcmp(tag, "MTrk", 4) != 0) return false;
      uint32_t tracklength = number(4);
      uint64_t end = offset() + tracklength;
      int status = -1;
      while (offset() < end && !ended_) {
        uint32_t delta = varlen();
        sum += delta;
        sink_.time(delta);
        int b = byte(), first = -1, s = b;
        if (b < 0x80) {
          if (status < 0) return false;
          s = status;
          first = b;
        } else if (b < 0xF0) {
          status = b;
        }
        event(s, first);
        ++events;
      }
    }
    return !ended_;
  }

private:
  // s: the status; first: the first data byte when running status took it.
  void event(int s, int first) {
    if (s < 0xF0) {
      int a = first >= 0 ? first : byte();
      int b = s < 0xC0 || s >= 0xE0 ? byte() : 0;
      sum += a + b;
      sink_.message(s, a, b);
    } else if (s == 0xFF) {
      byte();
      skip(varlen());
    } else if (s == 0xF0 || s == 0xF7) {
      skip(varlen());
    } else if (s == 0xF2) {
      skip(2);
    } else if (s == 0xF3) {
      skip(1);
    }
  }
  int byte() {
    if (pos_ == fill_ && !refill()) return 0;
    return buffer_[pos_++];
  }
  bool refill() {
    base_ += fill_;
    pos_ = 0;
    fill_ = static_cast<uint32_t>(std::fread(buffer_, 1, sizeof buffer_, file_));
    if (fill_ == 0) ended_ = true;
    return fill_ != 0;
  }
  bool take(uint8_t* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(byte());
    return !ended_;
  }
  uint32_t number(int n) {
    uint32_t v = 0;
    while (n--) v = v << 8 | static_cast<uint32_t>(byte());
    return v;
  }
  uint32_t varlen() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      int b = byte();
      v = v << 7 | (b & 0x7F);
      if (b < 0x80) break;
    }
    return v;
  }
  void skip(uint32_t n) {
    while (n > 0) {
      if (pos_ == fill_ && !refill()) return;
      uint32_t piece = fill_ - pos_ < n ? fill_ - pos_ : n;
      pos_ += piece;
      n -= piece;
    }
  }
  uint64_t offset() const { return base_ + pos_; }

  FILE* file_;
  uint8_t buffer_[1024];
  uint32_t pos_ = 0, fill_ = 0;
  uint64_t base_ = 0;
  bool ended_ = false;
  Sink sink_;
};

// The least a reader bound by SmfReader's callback contract does for each
// event, on the walker's framing: the share of the file read tested at
// every event, time() before every event and the event's own callback after
// it (a note-on of velocity 0 as a note-off, a control change by its
// controller number, data bytes of 128 and above warned of), the position,
// tick count, event start and running status stored where every callback
// can read them, and the stop flag tested after each call. It leaves out
// the millisecond clock (as the lateclock reader does), the pitch-bend-range
// look-ahead and the option tests, and what SmfReader allows beyond the
// contract: callbacks that read on from the reader's position or move its
// window, and that rewrite the last share reported. So its cursor and its
// progress bounds are locals of the walk, which the compiler keeps in
// registers across the calls.
class ContractWalker {
public:
  // timed: time() is called; a reader may leave it out where a subclass
  // does not override it, as SmfReader and SmfMergedReader do.
  explicit ContractWalker(const char* path, bool timed = true) : file_(std::fopen(path, "rb")), timed_(timed) {}
  virtual ~ContractWalker() {
    if (file_) std::fclose(file_);
  }
  ContractWalker(const ContractWalker&) = delete;
  ContractWalker& operator=(const ContractWalker&) = delete;

  // What every callback may read, and the stop flag it may set.
  int64_t readpos_ = 0, eventstart_ = 0;
  uint32_t curticks_ = 0;
  int16_t runningstatus_ = -1, lastpercent_ = 0;
  uint8_t varlensize_ = 0, stopped_ = 0;
  uint64_t events = 0;

  virtual void time(int32_t delta) = 0;
  virtual void noteon(int16_t channel, int16_t note, int16_t velocity) = 0;
  virtual void noteoff(int16_t channel, int16_t note, int16_t velocity) = 0;
  virtual void polyaftertouch(int16_t channel, int16_t note, int16_t pressure) = 0;
  virtual void control(int16_t channel, int16_t controller, int16_t value) = 0;
  // The controllers with a callback of their own, by their place in the list.
  virtual void shorthand(int16_t which, int16_t channel, int16_t value) = 0;
  virtual void program(int16_t channel, int16_t program) = 0;
  virtual void aftertouch(int16_t channel, int16_t pressure) = 0;
  virtual void pitchbend(int16_t channel, int16_t value) = 0;
  // Meta, system-exclusive and system events, by their status byte.
  virtual void other(int16_t status) = 0;
  virtual void progress(int16_t percent) = 0;
  virtual void warning(const char* text) = 0;

  bool walk() {
    if (file_ == nullptr || std::fseek(file_, 0, SEEK_END) != 0) return false;
    int64_t length = std::ftell(file_);
    std::rewind(file_);
    WalkCursor c{file_, buffer_};
    uint32_t ntracks, division;
    if (!c.header(ntracks, division)) return false;
    Share share{length};
    for (uint32_t track = 0; track < ntracks && !stopped_; ++track) {
      uint32_t tracklength;
      if (!c.track(tracklength)) return false;
      if (!walktrack(c, share, c.offset() + tracklength)) return false;
    }
    return !c.ended && !stopped_;
  }

protected:
  using Cursor = WalkCursor;

  // The positions [low, high) that give the share last reported.
  struct Share {
    int64_t length, low = 0, high = 0;
  };

  // The cursor and the bounds are copied in and out, so that no call in
  // the walk can see them.
  bool walktrack(Cursor& cursor, Share& bounds, int64_t end) {
    Cursor c = cursor;
    Share share = bounds;
    bool walked = walkevents(c, share, end);
    cursor = c;
    bounds = share;
    return walked;
  }

  NOTAFLUX_BENCH_INLINE bool walkevents(Cursor& c, Share& share, int64_t end) {
    curticks_ = 0;
    runningstatus_ = -1;
    while (c.offset() < end && !c.ended) {
      int64_t at = c.offset();
      if (at < share.low || at >= share.high) share = reportprogress(share.length, at);
      uint32_t delta = c.varlen(varlensize_);
      readpos_ = c.offset();
      if (timed_) time(static_cast<int32_t>(delta));
      if (stopped_) return false;
      curticks_ += delta;
      eventstart_ = readpos_;
      int b = c.byte(), s = b, first = -1;
      if (b < 0x80) {
        if (runningstatus_ < 0) return false;
        s = runningstatus_;
        first = b;
      }
      if (s < 0xF0) {
        channelmessage(c, s, first >= 0 ? first : c.byte());
      } else {
        othermessage(c, s);
      }
      ++events;
      if (stopped_) return false;
    }
    return true;
  }

  NOTAFLUX_BENCH_INLINE void channelmessage(Cursor& c, int s, int a) {
    int16_t channel = static_cast<int16_t>(s & 0x0F);
    runningstatus_ = static_cast<int16_t>(s);
    switch (s & 0xF0) {
      case 0x80:
      case 0x90: {
        int b = c.byte();
        readpos_ = c.offset();
        if (a >= 0x80) warning("invalid note value used");
        if (b >= 0x80) warning("invalid note velocity used");
        if ((s & 0xF0) == 0x80 || b == 0) noteoff(channel, static_cast<int16_t>(a), static_cast<int16_t>(b));
        else noteon(channel, static_cast<int16_t>(a), static_cast<int16_t>(b));
        break;
      }
      case 0xA0: {
        int b = c.byte();
        readpos_ = c.offset();
        polyaftertouch(channel, static_cast<int16_t>(a), static_cast<int16_t>(b));
        break;
      }
      case 0xB0: {
        int b = c.byte();
        readpos_ = c.offset();
        if (b >= 0x80) warning("invalid control value used");
        int which = shorthandindex(a);
        if (which >= 0) shorthand(static_cast<int16_t>(which), channel, static_cast<int16_t>(b));
        else control(channel, static_cast<int16_t>(a), static_cast<int16_t>(b));
        break;
      }
      case 0xC0:
        readpos_ = c.offset();
        if (a >= 0x80) warning("invalid program used");
        program(channel, static_cast<int16_t>(a));
        break;
      case 0xD0:
        readpos_ = c.offset();
        aftertouch(channel, static_cast<int16_t>(a));
        break;
      default: {
        int b = c.byte();
        readpos_ = c.offset();
        pitchbend(channel, static_cast<int16_t>(a + 128 * b));
        break;
      }
    }
  }
  static int shorthandindex(int controller) {
    switch (controller) {
      case 0: return 0;
      case 1: return 1;
      case 2: return 2;
      case 4: return 3;
      case 5: return 4;
      case 6: return 5;
      case 7: return 6;
      case 10: return 7;
      case 11: return 8;
      case 32: return 9;
      case 64: return 10;
      case 91: return 11;
      case 93: return 12;
      case 96: return 13;
      case 97: return 14;
      case 100: return 15;
      case 101: return 16;
      default: return -1;
    }
  }
  NOTAFLUX_BENCH_INLINE void othermessage(Cursor& c, int s) {
    if (s == 0xFF) {
      int type = c.byte();
      uint32_t length = c.varlen();
      if (type == 0x51 && length == 3) {
        tempo_ = static_cast<uint32_t>(c.byte()) << 16;
        tempo_ |= static_cast<uint32_t>(c.byte()) << 8;
        tempo_ |= static_cast<uint32_t>(c.byte());
      } else {
        c.skip(length);
      }
    } else {
      c.skipsystem(s);
    }
    readpos_ = c.offset();
    other(static_cast<int16_t>(s));
  }
  Share reportprogress(int64_t length, int64_t at) {
    int64_t percent = length > 0 ? at * 100 / length : 0;
    Share share{length, (percent * length + 99) / 100, ((percent + 1) * length + 99) / 100};
    if (percent != lastpercent_) {
      lastpercent_ = static_cast<int16_t>(percent);
      readpos_ = at;
      progress(lastpercent_);
    }
    return share;
  }

  FILE* file_;
  bool timed_;
  uint8_t buffer_[WalkCursor::windowsize];
  uint32_t tempo_ = 500000;
};

// The contract walker's merged counterpart: the least the merged reader's
// contract asks at every time step and every event, on the same framing
// with a window per track as large as SmfMergedReader's. Each step takes
// the earliest time, the lowest track first, calls time() with the step
// and brings the millisecond clock, which callbacks may read, up to it
// exactly; each event makes its track, running status, position and tick
// readable, tests the progress share where it comes from the longest
// track, and saves the track's running status and next time after it.
// Tempo events are decoded for the clock. Left out, as in the contract
// walker: the pauses, the options, and callbacks that move the reading.
// The order of the tracks comes from a binary heap of their next times;
// a walk can write down the tracks it visited, and a later walk of the
// same file follow that record instead of the heap, which leaves out what
// finding the order costs: what is left is the least the rest of the
// contract costs, whatever way of ordering a reader uses.
class MergedContractWalker : public ContractWalker {
public:
  using ContractWalker::ContractWalker;

  int16_t curtrack_ = 0;
  uint32_t curmillis_ = 0, millirest_ = 0;

  // Each visit of a track in the record is its index, with 0x80 added at
  // a step's first one (at most 127 tracks).
  using Record = std::vector<uint8_t>;

  // record: where to write the visits down; replay: a record of an earlier
  // walk of the file to follow.
  bool walk(Record* record = nullptr, const Record* replay = nullptr) {
    if (file_ == nullptr || std::fseek(file_, 0, SEEK_SET) != 0) return false;
    record_ = record;
    replay_ = replay;
    Cursor c{file_, buffer_};
    uint32_t ntracks, division;
    if (!c.header(ntracks, division)) return false;
    divisor_ = division * 1000u;
    if (divisor_ == 0 || ntracks > 127) return false;
    frame(c, ntracks);
    return replay_ != nullptr ? follow(*replay_) : merge();
  }

private:
  struct Track {
    Cursor cursor;
    int64_t start, end;
    uint32_t time;
    int16_t laststatus;
  };

  void frame(Cursor& c, uint32_t ntracks) {
    tracks_.clear();
    windows_.assign(static_cast<size_t>(ntracks) * trackwindow, 0);
    uint32_t longestlength = 0;
    for (uint32_t i = 0; i < ntracks; ++i) {
      uint32_t length;
      if (!c.track(length)) return;
      int64_t start = c.offset();
      tracks_.push_back(Track{Cursor{file_, windows_.data() + i * trackwindow}, start, start + length, 0, -1});
      c.skip(length);
      if (length > longestlength) longest_ = static_cast<int>(i), longestlength = length;
    }
    for (size_t i = 0; i < tracks_.size(); ++i) {
      Track& t = tracks_[i];
      t.cursor.shared = true;
      t.cursor.size = trackwindow;
      t.cursor.base = static_cast<uint64_t>(t.start);
      if (t.end == t.start) continue;
      t.time = t.cursor.varlen();
      if (replay_ == nullptr) due_.push(key(t.time, i));
    }
  }

  bool merge() {
    curticks_ = 0;
    while (!due_.empty()) {
      uint32_t when = static_cast<uint32_t>(due_.top() >> 32);
      if (timed_) time(static_cast<int32_t>(when - curticks_));
      if (stopped_) return false;
      advanceclock(when - curticks_);
      curticks_ = when;
      uint8_t first = 0x80;
      while (!due_.empty() && static_cast<uint32_t>(due_.top() >> 32) == when) {
        size_t i = static_cast<uint32_t>(due_.top());
        due_.pop();
        if (record_ != nullptr) record_->push_back(static_cast<uint8_t>(first | i));
        first = 0;
        if (!deliver(i, when)) return false;
      }
    }
    return true;
  }

  bool follow(const Record& visits) {
    curticks_ = 0;
    uint32_t when = 0;
    for (uint8_t visit : visits) {
      size_t i = visit & 0x7F;
      if (visit & 0x80) {
        when = tracks_[i].time;
        if (timed_) time(static_cast<int32_t>(when - curticks_));
        if (stopped_) return false;
        advanceclock(when - curticks_);
        curticks_ = when;
      }
      if (!deliver(i, when)) return false;
    }
    return true;
  }

  // Track i's events at time when; false where the walk stops.
  bool deliver(size_t i, uint32_t when) {
    Track& t = tracks_[i];
    Cursor c = t.cursor;
    bool pending = true;
    for (;;) {
      if (static_cast<int>(i) == longest_) {
        int64_t at = c.offset() - t.start;
        if (at >= nextshare_) share(at, t.end - t.start);
      }
      curtrack_ = static_cast<int16_t>(i + 1);
      runningstatus_ = t.laststatus;
      readpos_ = eventstart_ = c.offset();
      curticks_ = when;
      int b = c.byte(), s = b, first = -1;
      if (b < 0x80) {
        if (runningstatus_ < 0) return false;
        s = runningstatus_;
        first = b;
      }
      if (s < 0xF0) channelmessage(c, s, first >= 0 ? first : c.byte());
      else othermessage(c, s);
      ++events;
      if (stopped_) return false;
      if (c.offset() >= t.end || c.ended) {
        pending = false;
        break;
      }
      t.laststatus = runningstatus_;
      uint32_t delta = c.varlen(varlensize_);
      t.time += delta;
      if (delta != 0) break;
    }
    t.cursor = c;
    if (pending && replay_ == nullptr) due_.push(key(t.time, i));
    return true;
  }

  // The share of the longest track passed, reported when it rises; the
  // position of the next share is kept so that most events cost no division.
  void share(int64_t at, int64_t length) {
    int64_t percent = at * 100 / length;
    nextshare_ = ((percent + 1) * length + 99) / 100;
    if (percent > lastpercent_) {
      lastpercent_ = static_cast<int16_t>(percent);
      progress(lastpercent_);
    }
  }

  // The exact clock step: the rest and r x delta divided together, by a
  // product with the divisor's reciprocal where the sum is small.
  void advanceclock(uint32_t delta) {
    if (tempo_ != clocktempo_) {
      clocktempo_ = tempo_;
      quotient_ = tempo_ / divisor_;
      remainder_ = tempo_ % divisor_;
      reciprocal_ = UINT64_MAX / divisor_;
    }
    uint64_t rest = millirest_ + static_cast<uint64_t>(remainder_) * delta;
    uint64_t carry;
#ifdef __SIZEOF_INT128__
    if (rest < (UINT64_C(1) << 42)) {
      carry = static_cast<uint64_t>(static_cast<unsigned __int128>(rest) * reciprocal_ >> 64);
      rest -= carry * divisor_;
      uint64_t over = rest >= divisor_ ? 1 : 0;
      carry += over;
      rest -= over * divisor_;
    } else
#endif
    {
      carry = rest / divisor_;
      rest %= divisor_;
    }
    curmillis_ += delta * quotient_ + static_cast<uint32_t>(carry);
    millirest_ = static_cast<uint32_t>(rest);
  }

  static uint64_t key(uint32_t when, size_t track) { return static_cast<uint64_t>(when) << 32 | track; }

  // Each track's window, as large as SmfMergedReader's.
  static constexpr uint32_t trackwindow = 16384;

  std::vector<Track> tracks_;
  std::vector<uint8_t> windows_;
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> due_;
  Record* record_ = nullptr;
  const Record* replay_ = nullptr;
  int longest_ = -1;
  int64_t nextshare_ = 0;
  uint32_t divisor_ = 0, clocktempo_ = 0, quotient_ = 0, remainder_ = 0;
  uint64_t reciprocal_ = 0;
};

#endif
