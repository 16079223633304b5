// The baseline of the reading benchmarks: the least a program can do to
// frame every event of a file, without any library.
#ifndef NOTAFLUX_BENCH_WALKER_H
#define NOTAFLUX_BENCH_WALKER_H

#include <cstdint>
#include <cstdio>
#include <cstring>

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

// The least a program can do to frame every event: 1024-byte freads, delta
// times, status bytes with running status, and the lengths of meta and
// system-exclusive events.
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

#endif
