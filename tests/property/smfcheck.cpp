// The strict structural check: a walk over the chunks and the events that
// stops at the first fault.
#include "smfcheck.h"

#include <cstdint>

namespace {

// Walks a MIDI file held in memory and returns the first structural fault, or an empty string.
// strictcheck() tests the header fields, steps from chunk to chunk and gives each track's byte
// range to a TrackWalk, which reads delta times and events in turn. Both count offsets from the
// start of the file. A length read from the file is compared with the bytes left before the
// position moves by it; be() checks no bounds and relies on its callers for that.
uint32_t be(const Bytes& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[at + i];
  return v;
}

std::string fault(const std::string& what, size_t at) { return what + " at " + std::to_string(at); }

class TrackWalk {
public:
  TrackWalk(const Bytes& file, size_t begin, size_t end) : f_(file), pos_(begin), end_(end) {}

  std::string run() {
    // Wider than a byte, so that -1 can mean that no channel status is in force.
    int16_t running = -1;
    bool ended = false;
    while (pos_ < end_) {
      // Tested before the delta time is read, so even a single byte after the end of track is a
      // fault.
      if (ended) return fault("event after the end of track", pos_);
      uint32_t value;
      if (!varlen(value)) return fault("delta time not ended within four bytes or the chunk", pos_);
      if (pos_ >= end_) return fault("delta time without an event", pos_);
      const size_t start = pos_;
      uint8_t status = f_[pos_];
      if (status < 0x80) {
        if (running < 0) return fault("running status without a channel message before it", start);
        // The byte just seen is the first data byte, so pos_ stays on it for databytes(). After 90
        // 3C 40, the event 3C 00 is read as another 90.
        status = static_cast<uint8_t>(running);
      } else {
        ++pos_;
      }
      if (status < 0xF0) {
        const size_t n = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
        if (!databytes(n)) return fault("channel message data", start);
        running = status;
        continue;
      }
      // Channel messages have left by the continue above, so every status from 0xF0 up, 0xF8
      // included, ends running status.
      running = -1;
      switch (status) {
        case 0xF0:
        case 0xF7:
          if (!varlen(value) || !skip(value)) return fault("system exclusive beyond the chunk", start);
          break;
        case 0xF2:
          if (!databytes(2)) return fault("song position data", start);
          break;
        case 0xF3:
          if (!databytes(1)) return fault("song select data", start);
          break;
        case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE:
          break;
        case 0xFF: {
          if (pos_ >= end_) return fault("meta event without a type", start);
          const uint8_t type = f_[pos_++];
          if (!varlen(value) || !skip(value)) return fault("meta event beyond the chunk", start);
          if (type == 0x2F) {
            if (value != 0) return fault("end of track with data", start);
            ended = true;
          }
          break;
        }
        default:
          return fault("undefined status byte", start);
      }
    }
    if (!ended) return fault("track without an end of track", end_);
    return "";
  }

private:
  bool varlen(uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= end_) return false;
      const uint8_t b = f_[pos_++];
      // Seven bits a byte, high group first: 81 00 gives 1, then 1 << 7 | 0 = 128. Four bytes fill
      // 28 bits, so the value cannot overflow.
      value = value << 7 | (b & 0x7F);
      if (b < 0x80) return true;
    }
    return false;
  }
  bool skip(uint32_t n) {
    // pos_ never passes end_, so the subtraction cannot wrap, whereas pos_ + n could where size_t
    // has 32 bits.
    if (n > end_ - pos_) return false;
    pos_ += n;
    return true;
  }
  // n data bytes, each below 0x80, inside the chunk.
  bool databytes(size_t n) {
    if (n > end_ - pos_) return false;
    for (size_t i = 0; i < n; ++i)
      if (f_[pos_ + i] >= 0x80) return false;
    pos_ += n;
    return true;
  }

  const Bytes& f_;
  size_t pos_;
  const size_t end_;
};

}  // namespace

std::string strictcheck(const Bytes& file) {
  // The size test comes first because the header fields are read up to byte 13 without further
  // checks.
  if (file.size() < 14 || be(file, 0, 4) != 0x4D546864) return fault("no header chunk", 0);
  const uint32_t headerlength = be(file, 4, 4);
  if (headerlength < 6 || headerlength > file.size() - 8) return fault("header length", 4);
  const uint16_t format = static_cast<uint16_t>(be(file, 8, 2));
  const uint16_t ntracks = static_cast<uint16_t>(be(file, 10, 2));
  const uint16_t division = static_cast<uint16_t>(be(file, 12, 2));
  if (format > 2) return fault("format " + std::to_string(format), 8);
  if (format == 0 && ntracks != 1) return fault("format 0 with " + std::to_string(ntracks) + " tracks", 10);
  if (division == 0) return fault("division 0", 12);
  size_t pos = 8 + headerlength;
  size_t tracks = 0;
  while (pos < file.size()) {
    if (file.size() - pos < 8) return fault("chunk header cut short", pos);
    if (be(file, pos, 4) != 0x4D54726B) return fault("chunk other than a track", pos);
    const uint32_t length = be(file, pos + 4, 4);
    if (length > file.size() - pos - 8) return fault("track length beyond the file", pos + 4);
    ++tracks;
    std::string walked = TrackWalk(file, pos + 8, pos + 8 + length).run();
    if (!walked.empty()) return "track " + std::to_string(tracks) + ": " + walked;
    pos += 8 + length;
  }
  // Compared after the walk, so a fault inside a track is reported ahead of a wrong count.
  if (tracks != ntracks)
    return fault("header states " + std::to_string(ntracks) + " tracks, the file holds " + std::to_string(tracks), 10);
  return "";
}
