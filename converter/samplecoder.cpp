// Making a vexolan recording: header, set-up block, and frames placed where
// the decoder reads them, with silence between them.
#include "samplecoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// A gap of silence at least this long in a 16-bit recording is left to the
// file system (zero bytes) instead of being written.
constexpr int64_t sparsegap = 1 << 14;

// Stores the low n bytes of value, lowest first, as WAVE headers require: 0x46464952 with n = 4
// becomes 52 49 46 46, which spells RIFF.
void putle(uint8_t* p, uint32_t value, int n) {
  for (int i = 0; i < n; i++) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// The caller's buffer needs room for 79 values in stereo (15 programs, 48 levels, 16 pans) or 63
// in mono. The order must match the one the decoder reads, because nothing in the block labels a
// value.
int32_t setupvalues(const SetupBlock& block, bool mono, uint8_t* values) {
  int32_t n = 0;
  for (int ch = 0; ch < 16; ch++) {
    const ChannelSetup& s = block.channel[ch];
    if (ch != percussionchannel) values[n++] = static_cast<uint8_t>(s.program % setupprograms);
    // A level is stored as the value that setuplevel turns back into it: 100 is stored as 72, and
    // 72 / 2 + 64 is 100. A level below 64 has no such value, so it is raised to 64 and stored as
    // 0.
    for (int16_t level : {s.volume, s.reverb, s.chorus})
      values[n++] = static_cast<uint8_t>(setuplevelvalue(std::max(level, lowestsetuplevel)) & valuemask);
    if (!mono) values[n++] = static_cast<uint8_t>(s.pan & valuemask);
  }
  return n;
}

// A delta of exactly 127 still takes two values, 127 and 0, because a first value of 127 makes the
// reader add a second. 200 becomes 127 and 73. The delta must not exceed 254, or the second value
// would outgrow seven bits.
int framevalues(uint32_t delta, const FrameEvent& e, uint8_t* values) {
  int n = 0;
  if (delta >= static_cast<uint32_t>(deltaextended)) {
    values[n++] = static_cast<uint8_t>(deltaextended);
    values[n++] = static_cast<uint8_t>(delta - static_cast<uint32_t>(deltaextended));
  } else {
    values[n++] = static_cast<uint8_t>(delta);
  }
  using Kind = FrameEvent::Kind;
  switch (e.kind) {
    case Kind::none: values[n++] = emptyflags; break;
    case Kind::noteon:
      values[n++] = noteonflag;
      values[n++] = e.channel;
      values[n++] = e.a;
      values[n++] = e.b;
      break;
    case Kind::noteoff:
      values[n++] = noteoffflag;
      values[n++] = e.channel;
      values[n++] = e.a;
      break;
    case Kind::control:
      values[n++] = controlflag;
      values[n++] = e.channel;
      values[n++] = e.a;
      values[n++] = e.b;
      break;
    case Kind::program:
      values[n++] = programflag;
      values[n++] = e.channel;
      values[n++] = e.a;
      break;
    case Kind::pitchbend:
      values[n++] = pitchbendflag;
      values[n++] = e.channel;
      values[n++] = e.a;
      values[n++] = e.b;
      break;
  }
  return n;
}

// Total ticks come from the whole file length, header included: 1764044 bytes of 16-bit stereo at
// 44100 last 10000 ms, or 15360 ticks. Frames start behind the set-up block, here at 44 + 79 * 2 =
// 202.
SampleCoder::SampleCoder(const RecordingFormat& format, int32_t length)
    : format_(format),
      length_(length),
      totalticks_(::totalticks(durationms(length, format.byterate()), format.unitsperbeat(), recordingtempo)),
      framelength_(::framelength(length)),
      pos_(sampledataoffset + int64_t{setupvaluecount(format.mono())} * format.samplebytes()),
      now_(0),
      frames_(0),
      out_(nullptr),
      written_(0),
      failed_(false) {}

// Needs a length of at least 44. Out must stand at its beginning, since later gaps may be crossed
// by seeking to absolute positions.
bool SampleCoder::begin(FILE* out, const SetupBlock& block) {
  out_ = out;
  if (!out_) return true;
  const uint32_t datasize = static_cast<uint32_t>(length_ - sampledataoffset);
  uint8_t h[sampledataoffset];
  putle(h + 0, 0x46464952, 4);  // "RIFF"
  putle(h + 4, datasize + 36, 4);
  putle(h + 8, 0x45564157, 4);   // "WAVE"
  putle(h + 12, 0x20746D66, 4);  // "fmt "
  putle(h + 16, 16, 4);
  putle(h + 20, 1, 2);  // PCM
  putle(h + 22, static_cast<uint32_t>(format_.channels), 2);
  putle(h + 24, format_.rate, 4);
  putle(h + 28, static_cast<uint32_t>(format_.byterate()), 4);
  putle(h + 32, static_cast<uint32_t>(format_.blockalign()), 2);
  putle(h + 34, static_cast<uint32_t>(format_.bits), 2);
  putle(h + 36, 0x61746164, 4);  // "data"
  putle(h + 40, datasize, 4);
  if (std::fwrite(h, sizeof h, 1, out_) != 1) failed_ = true;
  written_ = sampledataoffset;
  uint8_t values[79];
  writevalues(sampledataoffset, values, setupvalues(block, format_.mono(), values));
  return !failed_;
}

// Works out one frame's place and changes nothing when it returns -1.
int64_t SampleCoder::place(uint32_t delta, int count) {
  if (int64_t{now_} + delta > totalticks_) return -1;
  // The position follows from the time before this frame's delta, since the decoder seeks before
  // it reads the delta.
  const int64_t start = std::max<int64_t>(pos_, expectedposition(length_, totalticks_, now_));
  const int64_t end = start + int64_t{count} * format_.samplebytes();
  if (end > length_) return -1;
  // The minimum spacing counts from the old pos_, not from start. With a frame length of 20, pos_
  // 1000 and a 10-byte frame, the next begins at 1020; had the time moved start to 1500, it would
  // begin at 1510.
  pos_ = nextframeposition(pos_, end, framelength_);
  now_ += delta;
  frames_++;
  return start;
}

// A delta of 600 becomes rests of 254 and 254, then the event with 92. True means the frames fit;
// a failed write shows only in failed().
bool SampleCoder::put(uint32_t delta, const FrameEvent& e) {
  const State before = save();
  uint8_t values[maxframevalues];
  const int restcount = framevalues(maxframedelta, FrameEvent::none(), values);
  // Every frame is placed before any is written: a chain that does not fit
  // leaves no trace.
  for (int pass = out_ ? 0 : 1; pass < 2; pass++) {
    const bool writing = pass == 1 && out_;
    uint32_t left = delta;
    for (; left > maxframedelta; left -= maxframedelta) {
      const int64_t start = place(maxframedelta, restcount);
      if (start < 0) {
        restore(before);
        return false;
      }
      if (writing) writevalues(start, values, restcount);
    }
    uint8_t last[maxframevalues];
    const int count = framevalues(left, e, last);
    const int64_t start = place(left, count);
    if (start < 0) {
      restore(before);
      return false;
    }
    if (writing) writevalues(start, last, count);
    // Takes the trial back so that pass 1 starts from the same state, reaches the same places and
    // counts each frame once.
    if (pass == 0) restore(before);
  }
  return true;
}

void SampleCoder::resttoward(uint32_t tick) {
  while (now_ < tick && int64_t{now_} < totalticks_) {
    // The cast is sound because the loop condition keeps totalticks_ above now_. At 15300 of 15360
    // ticks, with tick 16000, the step is 60.
    const uint32_t left = std::min({tick - now_, maxframedelta, static_cast<uint32_t>(totalticks_) - now_});
    if (!put(left, FrameEvent::none())) return;
  }
}

// Start must not lie before written_: the file is written strictly forward, and silenceto does not
// move back.
void SampleCoder::writevalues(int64_t start, const uint8_t* values, int count) {
  silenceto(start);
  uint8_t bytes[2 * 79];
  int n = 0;
  for (int i = 0; i < count; i++) {
    bytes[n++] = samplebyte(values[i], format_.eightbit());
    if (!format_.eightbit()) bytes[n++] = silence16;  // the high byte
  }
  if (n > 0 && std::fwrite(bytes, static_cast<size_t>(n), 1, out_) != 1) failed_ = true;
  written_ = start + n;
}

void SampleCoder::silenceto(int64_t pos) {
  if (pos <= written_) return;
  // Only 16-bit silence can be skipped, as 8-bit silence is 0x80 rather than zero. The seek stops
  // one byte short because seeking alone does not lengthen a file; the byte written at pos - 1
  // does. If the seek fails, the silence is written out below.
  if (!format_.eightbit() && pos - written_ >= sparsegap &&
      std::fseek(out_, static_cast<long>(pos - 1), SEEK_SET) == 0) {
    // The bytes skipped read as zeros: 16-bit silence.
    if (std::fputc(silence16, out_) == EOF) failed_ = true;
    written_ = pos;
    return;
  }
  using Quiet = std::array<uint8_t, 4096>;
  static const Quiet quiet8 = [] {
    Quiet q;
    q.fill(silence8);
    return q;
  }();
  static const Quiet quiet16 = {};
  const uint8_t* quiet = format_.eightbit() ? quiet8.data() : quiet16.data();
  while (written_ < pos) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(pos - written_, quiet8.size()));
    if (std::fwrite(quiet, n, 1, out_) != 1) {
      failed_ = true;
      return;
    }
    written_ += static_cast<int64_t>(n);
  }
}

bool SampleCoder::endsclean() const {
  // A silent frame is a delta of 0 and empty flags; past the end the delta
  // reads 254, which ends the decoding only once the track is at its end.
  const int64_t silentframe = 2 * int64_t{format_.samplebytes()};
  // Computed once, as silent frames have a delta of 0 and leave the track time where it is.
  const int64_t expected = expectedposition(length_, totalticks_, now_);
  for (int64_t pos = pos_; pos < length_;) {
    const int64_t start = std::max(pos, expected);
    if (start >= length_) return int64_t{now_} >= totalticks_;
    if (start + silentframe > length_) return false;
    pos = nextframeposition(pos, start + silentframe, framelength_);
  }
  return true;
}

// Flushing brings out write errors that buffering had held back, such as a full disk. The file
// stays open.
bool SampleCoder::finish() {
  if (!out_) return true;
  silenceto(length_);
  if (std::fflush(out_) != 0 || std::ferror(out_)) failed_ = true;
  return !failed_;
}

// Rounds down to whole blocks: with 4-byte blocks the result is 2147483644.
int32_t longestlength(const RecordingFormat& format) {
  const int32_t align = format.blockalign();
  return sampledataoffset + (INT32_MAX - sampledataoffset) / align * align;
}

// Binary search over block counts, which works because total ticks do not fall as the length
// grows. Only time is considered: 0 ticks gives 44 bytes, with no room for the set-up block.
int32_t lengthforticks(const RecordingFormat& format, uint32_t ticks) {
  const int32_t align = format.blockalign();
  auto reaches = [&](int32_t blocks) {
    const int32_t length = sampledataoffset + blocks * align;
    return int64_t{totalticks(durationms(length, format.byterate()), format.unitsperbeat(), recordingtempo)} >=
           int64_t{ticks};
  };
  int32_t low = 0;
  int32_t high = (longestlength(format) - sampledataoffset) / align;
  // When even the longest recording falls short, its length is returned anyway, so the result may
  // not reach ticks. Past this test, high is known to reach.
  if (!reaches(high)) return longestlength(format);
  while (low < high) {
    // Written this way because low + high could overflow 32 bits when blocks are one byte.
    const int32_t mid = low + (high - low) / 2;
    if (reaches(mid)) high = mid;
    else low = mid + 1;
  }
  return sampledataoffset + low * align;
}
