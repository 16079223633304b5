// What the fuzz targets share: how an input is read, and how a callback
// reads what it is handed.
//
// The whole input is the MIDI file; its first four bytes, taken against the
// tag "MThd", also choose how it is read. A plain MIDI file thus chooses
// nothing (options 0, mode 0, a FILE), and any other first four bytes are
// leading data that the reader's header search steps over, so every input,
// and every seed, is a MIDI file as it stands.
#ifndef NOTAFLUX_FUZZ_FUZZINPUT_H
#define NOTAFLUX_FUZZ_FUZZINPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <notaflux/smfevent.h>
#include <notaflux/smfreader.h>
#include <notaflux/smfstream.h>

struct FuzzControl {
  uint16_t options;   // the reader's options_, all eleven bits
  uint8_t flags;      // the bits below, and in the top five a track number
  uint8_t stopafter;  // set stopped_ in this callback (counted from 1); 0: never
};

enum : uint8_t {
  readwholefile = 0x01,  // open mode 1 instead of 0
  readmemory = 0x02,     // a memory-block stream instead of a FILE
  seekpass = 0x04        // after readfile, seektrack and readtrack again
};

inline FuzzControl fuzzcontrol(const uint8_t* data, size_t size) {
  static const uint8_t tag[4] = {'M', 'T', 'h', 'd'};
  uint8_t c[4];
  for (size_t i = 0; i < 4; ++i) c[i] = i < size ? static_cast<uint8_t>(data[i] ^ tag[i]) : 0;
  FuzzControl control;
  control.options = static_cast<uint16_t>((c[0] | c[1] << 8) & 0x07FF);
  control.flags = c[2];
  control.stopafter = c[3];
  return control;
}

// The track that the seek pass reads; 0 for all of them in turn.
inline int16_t seekpasstrack(const FuzzControl& control) { return control.flags >> 3; }

// A FILE over the input. fmemopen refuses an empty block; a temp file
// stands in then.
inline FILE* openinput(const uint8_t* data, size_t size) {
  FILE* file = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : nullptr;
  if (file == nullptr) {
    file = std::tmpfile();
    if (file != nullptr && size) {
      std::fwrite(data, 1, size, file);
      std::rewind(file);
    }
  }
  return file;
}

// The reader has no constructor over memory: its stream, detached, takes
// over the state of a memory-block stream built over the input. The block
// stays the caller's.
inline void attachmemory(SmfStream& stream, const uint8_t* data, size_t size) {
  SmfStream block(data, static_cast<int32_t>(size), 0);
  stream.close();
  stream.filename_ = block.filename_;
  stream.file_ = block.file_;
  stream.buffer_ = block.buffer_;
  stream.bufsize_ = block.bufsize_;
  stream.buffill_ = block.buffill_;
  stream.bufpos_ = block.bufpos_;
  stream.writing_ = block.writing_;
  stream.ownbuffer_ = 0;
  stream.ownfile_ = 0;
  stream.length_ = block.length_;
}

// Reads what a callback is handed, as a front end may: event data to its
// stated length (only an empty event may come without a pointer; anything
// else aborts), and data left in the file from its position for its length,
// as far as the file goes, through the FILE, whose position therefore
// moves: the reader must not depend on it. The sum keeps the reads from
// being optimised away.
struct DataToucher {
  uint32_t sum = 0;

  void bytes(int16_t length, const uint8_t* data) {
    uint16_t n = static_cast<uint16_t>(length);
    if (data == nullptr) {
      if (n != 0) std::abort();
      return;
    }
    for (uint16_t i = 0; i < n; ++i) sum += data[i];
  }
  void text(const char* name) {
    if (name == nullptr) return;
    while (*name) sum += static_cast<uint8_t>(*name++);
  }
  // A typed event's data, in memory or in the file; a progress outside
  // 0..100 aborts too.
  void event(const SmfEvent& e) {
    using K = SmfEvent::Kind;
    if (e.kind == K::fileevent || e.kind == K::filemeta || e.kind == K::filesysex) {
      file(e.file, e.pos, e.length);
    } else {
      bytes(static_cast<int16_t>(e.length), e.data);  // null with a length aborts
    }
    if (e.kind == K::progress && (e.values[0] < 0 || e.values[0] > 100)) std::abort();
  }
  void file(FILE* file, int32_t pos, int32_t length) {
    if (file == nullptr || pos < 0 || length <= 0) return;
    if (std::fseek(file, pos, SEEK_SET) != 0) return;
    uint8_t piece[512];
    uint32_t left = static_cast<uint32_t>(length) < 0x10000u ? static_cast<uint32_t>(length) : 0x10000u;
    while (left > 0) {
      size_t got = std::fread(piece, 1, left < sizeof piece ? left : sizeof piece, file);
      if (got == 0) break;
      for (size_t i = 0; i < got; ++i) sum += piece[i];
      left -= static_cast<uint32_t>(got);
    }
  }
};

// Reads the input as readfile does, and then, when the flags ask for it
// (always for a memory block, which readheader does not read), again track
// by track from seektrack. Returns what readfile returned.
inline int readinput(SmfReader& reader, const FuzzControl& control) {
  reader.options_ = control.options;
  int result = reader.readfile();
  if (!(control.flags & (seekpass | readmemory))) return result;
  int16_t n = seekpasstrack(control);
  reader.stopped_ = 0;  // a stop asked for during readfile ends that read only
  if (reader.seektrack(n ? n : 1) < 0) return result;
  int first = n ? n : 1, last = n ? n : reader.ntracks_;
  for (int track = first; track <= last; ++track) {
    reader.curtrack_ = static_cast<int16_t>(track);
    if (!reader.readtrack(reader.curtrack_)) break;
  }
  return result;
}

#endif
