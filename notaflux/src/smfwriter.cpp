// SmfWriter: the object, the header and track chunks, and the byte encoders
// every event rests on. Lengths and the track count are written as
// placeholders and filled in once known, by writing over them.
#include <notaflux/smfwriter.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "check.h"
#include "smfwriter_encode.h"

namespace notaflux {

using namespace detail::writerencoding;

int16_t userunningstatus = 1;

namespace {

const uint32_t headertag = 0x4D546864;  // "MThd"
const uint32_t tracktag = 0x4D54726B;   // "MTrk"
const int32_t countoffset = 10;         // the header's track count
const int32_t chunkheadersize = 8;      // tag and length
const uint16_t copypiece = 256;

}  // namespace

uint32_t detail::writerencoding::clampvarlen(SmfWriter& w, uint32_t) {
  w.error("variable-length quantity too large");
  return largestvarlen;
}

void detail::writerencoding::putpiece(SmfWriter& w, const uint8_t* bytes, uint16_t n) {
  if (uint8_t* p = claim(w, n)) std::memcpy(p, bytes, n);
}

SmfWriter::SmfWriter(const char* filename, FILE* file)
    : SmfStream(),
      trackpos_(-1),
      pos_(0),
      ntracks_(0),
      runningstatus_(-1),
      endtrackwritten_(0),
      pendingdelta_(0),
      unitsperbeat_(0),
      tracktime_(0) {
  open(filename, file, writefile);
}

SmfWriter::~SmfWriter() { finish(); }

int SmfWriter::open(const char* name, FILE* file, int16_t) {
  trackpos_ = -1;
  pos_ = 0;
  ntracks_ = 0;
  pendingdelta_ = 0;
  tracktime_ = 0;
  runningstatus_ = -1;
  endtrackwritten_ = 0;
  unitsperbeat_ = 0;
  return SmfStream::open(name, file, writefile);
}

// The stream releases its window when it is closed, which marks the file as
// completed.
void SmfWriter::finish() {
  if (buffer_ == nullptr) return;
  // Without a header in front there is no count to fill in.
  if (ntracks_ > 0 && midilength() >= countoffset + 2) {
    setpos(countoffset);
    put16(ntracks_);
  }
  if (trackpos_ > 0) endtrack();
  close();
}

void SmfWriter::header(int16_t format, int16_t ntracks, int16_t unitsperbeat) {
  setpos(0);
  put32(headertag);
  put32(6);
  put16(format);
  put16(ntracks);
  unitsperbeat_ = unitsperbeat;
  put16(unitsperbeat);
  trackpos_ = 0;
}

void SmfWriter::track() {
  if (trackpos_ > 0) endtrack();
  endtrackwritten_ = 0;
  runningstatus_ = -1;
  pendingdelta_ = 0;
  tracktime_ = 0;
  trackpos_ = midilength();
  setpos(trackpos_);
  put32(tracktag);
  put32(0);
  ntracks_ = static_cast<int16_t>(static_cast<uint16_t>(ntracks_) + 1u);
}

void SmfWriter::endtrack() {
  setpos(midilength());
  if (!endtrackwritten_) {
    endtrackwritten_ = 1;
    putdelta();
    putcode(0xFF);
    putbyte(0x2F);
    putvarlen(0);
  }
  if (trackpos_ > 0) {
    // A chunk header that never reached the stream has no length to fill in.
    const int64_t lengthend = static_cast<int64_t>(trackpos_) + chunkheadersize;
    if (lengthend <= midilength()) {
      setpos(trackpos_ + 4);
      put32(static_cast<uint32_t>(midilength() - lengthend));
    }
    trackpos_ = 0;
  }
}

void SmfWriter::setpos(int32_t pos) {
  NOTAFLUX_CHECK(pos >= 0 && pos <= midilength());
  pos_ = pos;
}

void SmfWriter::putbytes(uint16_t n, const uint8_t* data) {
  if (n == 0 || data == nullptr) return;
  const uint16_t window = available(pos_);
  while (n > 0) {
    const uint16_t count = n < window ? n : window;
    uint8_t* p = count != 0 ? access(pos_, count) : nullptr;
    if (p == nullptr) return;
    std::memcpy(p, data, count);
    pos_ += count;
    data += count;
    n = static_cast<uint16_t>(n - count);
  }
}

void SmfWriter::putbyte(int32_t value) {
  if (uint8_t* p = claim(*this, 1)) *p = static_cast<uint8_t>(value);
}

// Fixed-width numbers, most significant byte first.
static void putbigendian(SmfWriter& w, uint32_t value, uint16_t size) {
  uint8_t* p = claim(w, size);
  if (p == nullptr) return;
  for (uint16_t i = size; i > 0; --i) *p++ = static_cast<uint8_t>(value >> (8 * (i - 1)));
}

void SmfWriter::put16(int32_t value) { putbigendian(*this, static_cast<uint32_t>(value), 2); }

void SmfWriter::put24(int32_t value) { putbigendian(*this, static_cast<uint32_t>(value), 3); }

void SmfWriter::put32(uint32_t value) { putbigendian(*this, value, 4); }

void SmfWriter::putvarlen(uint32_t value) {
  value = writablevarlen(*this, value);
  const uint16_t size = varlensize(value);
  if (uint8_t* p = claim(*this, size)) encodevarlen(value, size, p);
}

void SmfWriter::putdelta() {
  putvarlen(pendingdelta_);
  pendingdelta_ = 0;
}

void SmfWriter::putcode(int16_t code) {
  NOTAFLUX_CHECK(code >= 0x80);
  if (!statusleftout(*this, code)) putbyte(code);
  runningstatus_ = code;
}

void SmfWriter::putfilebytes(FILE* file, int32_t offset, int32_t length) {
  if (file == nullptr) return;
  const long saved = std::ftell(file);
  if (std::fseek(file, offset, SEEK_SET) == 0) {
    uint8_t piece[copypiece];
    while (length > 0) {
      const size_t want = length < copypiece ? static_cast<size_t>(length) : copypiece;
      const size_t got = std::fread(piece, 1, want, file);
      if (got == 0) break;
      putbytes(static_cast<uint16_t>(got), piece);
      length -= static_cast<int32_t>(got);
    }
  }
  if (saved >= 0) std::fseek(file, saved, SEEK_SET);
}

}  // namespace notaflux
