// SmfWriter: meta events, system exclusive and raw events, from memory or
// from another open file. Every file operation leaves the source file's
// position where the caller had it.
#include "notaflux/smfwriter.h"
#include "notaflux/sysex.h"

#include <cstring>

#include "smfwriter_encode.h"

namespace notaflux {

using namespace detail::writerencoding;

static const int16_t metastatus = 0xFF;
static const int16_t sysexstatus = 0xF0;
static const uint8_t sysexend = 0xF7;
static const int16_t endoftracktype = 0x2F;

// Bytes of file from offset to its end (0 for an offset outside the file);
// the file's position is restored. Lengths taken from a caller are cut to
// this so that a length field never promises bytes that are not copied.
static int32_t filebytesleft(FILE* file, int32_t offset) {
  if (file == nullptr || offset < 0) return 0;
  const long saved = std::ftell(file);
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (saved >= 0) std::fseek(file, saved, SEEK_SET);
  if (size <= offset) return 0;
  const long left = size - offset;
  return left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
}

static int32_t cutlength(FILE* file, int32_t offset, int32_t length) {
  const int32_t left = filebytesleft(file, offset);
  if (length < 0) return 0;
  return length < left ? length : left;
}

// The byte at offset, or EOF; the file's position is restored.
static int filebyte(FILE* file, int32_t offset) {
  if (offset < 0) return EOF;
  const long saved = std::ftell(file);
  int c = EOF;
  if (std::fseek(file, offset, SEEK_SET) == 0) c = std::getc(file);
  if (saved >= 0) std::fseek(file, saved, SEEK_SET);
  return c;
}

// Delta, FF, type and length: what every meta event starts with.
static void putmetahead(SmfWriter& w, int16_t type, uint32_t length) {
  w.putdelta();
  w.putcode(metastatus);
  w.putbyte(type);
  w.putvarlen(length);
}

// The whole meta event stored in one piece where all of it continues the
// window's pending bytes, as it nearly always does: the same bytes as
// putmetahead and putbytes write one by one, without a request to the
// stream for each. False, with nothing written, otherwise (a delta too
// large to write among them, which the piecewise way reports).
static bool putwholemeta(SmfWriter& w, int16_t type, uint16_t length, const uint8_t* data) {
  const uint32_t delta = w.pendingdelta_;
  if (delta > largestvarlen) return false;
  const uint16_t deltasize = varlensize(delta);
  const uint16_t lengthsize = varlensize(length);
  const uint32_t size = deltasize + 2u + lengthsize + length;
  if (size > w.bufsize_ || !appends(w, static_cast<uint16_t>(size))) return false;
  uint8_t* p = encodevarlen(delta, deltasize, w.buffer_ + w.buffill_);
  *p++ = static_cast<uint8_t>(metastatus);
  *p++ = static_cast<uint8_t>(type);
  p = encodevarlen(length, lengthsize, p);
  if (length > 0) std::memcpy(p, data, length);
  append(w, static_cast<uint16_t>(size));
  w.pendingdelta_ = 0;
  w.runningstatus_ = metastatus;
  return true;
}

void SmfWriter::meta(int16_t type, uint16_t length, const uint8_t* data) {
  // A length without data would promise a payload that never follows.
  if (data == nullptr) length = 0;
  if (putwholemeta(*this, type, length, data)) return;
  putmetahead(*this, type, length);
  putbytes(length, data);
}

void SmfWriter::text(int16_t type, uint16_t length, const char* text) {
  meta(type, length, reinterpret_cast<const uint8_t*>(text));
}

void SmfWriter::filemeta(int16_t type, FILE* file, int32_t offset, int32_t length) {
  length = cutlength(file, offset, length);
  putmetahead(*this, type, static_cast<uint32_t>(length));
  if (length > 0) putfilebytes(file, offset, length);
}

void SmfWriter::seqnumber(int16_t number) {
  putmetahead(*this, 0x00, 2);
  put16(number);
}

void SmfWriter::channelprefix(int16_t channel) {
  const uint8_t data = static_cast<uint8_t>(channel);
  meta(0x20, 1, &data);
}

void SmfWriter::port(int16_t port) {
  const uint8_t data = static_cast<uint8_t>(port);
  meta(0x21, 1, &data);
}

void SmfWriter::smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds, int16_t frames,
                            int16_t subframes) {
  // Frame-rate code in bits 5 and 6, hours in bits 0..4.
  const uint32_t ratehours = ((static_cast<uint32_t>(rate) << 5) + (static_cast<uint32_t>(hours) & 0x1Fu)) & 0xFFu;
  putmetahead(*this, 0x54, 5);
  putbyte(static_cast<int32_t>(ratehours));
  putbyte(minutes);
  putbyte(seconds);
  putbyte(frames);
  putbyte(subframes);
}

void SmfWriter::keysig(int16_t sharps, int16_t minor) {
  putmetahead(*this, 0x59, 2);
  putbyte(sharps);
  putbyte(minor);
}

// The message bytes, which with a length of 0 may run past what one
// putbytes call can take.
static void putmessage(SmfWriter& w, const uint8_t* data, uint32_t n) {
  while (n > 0) {
    const uint16_t piece = n > 0xFFFFu ? 0xFFFFu : static_cast<uint16_t>(n);
    w.putbytes(piece, data);
    data += piece;
    n -= piece;
  }
}

void SmfWriter::sysex(uint16_t length, const uint8_t* data) {
  if (data == nullptr) return;
  putdelta();
  // sysexlength steps over a leading F0 and keeps a length that covered
  // only the F0 a limit, so such a call is an empty message.
  const uint32_t messagelength = static_cast<uint32_t>(sysexlength(length, data));
  if (data[0] == sysexstatus) ++data;
  putcode(sysexstatus);
  const bool addend = messagelength == 0 || data[messagelength - 1] != sysexend;
  putvarlen(messagelength + (addend ? 1u : 0u));
  putmessage(*this, data, messagelength);
  if (addend) putbyte(sysexend);
}

void SmfWriter::filesysex(FILE* file, int32_t offset, int32_t length) {
  if (file == nullptr) return;
  const int first = filebyte(file, offset);
  if (first == EOF) return;  // nothing there: the pending delta waits for the next event
  putdelta();
  const bool tofirstend = length == 0;
  if (first == sysexstatus) {
    ++offset;
    --length;
  }
  // With no length the message runs to its first F7, as in memory; the
  // file's end bounds the scan.
  if (tofirstend) length = filebytesleft(file, offset);
  putcode(sysexstatus);
  int32_t messagelength = cutlength(file, offset, filesysexlength(file, offset, length));
  const bool addend = messagelength == 0 || filebyte(file, offset + messagelength - 1) != sysexend;
  putvarlen(static_cast<uint32_t>(messagelength) + (addend ? 1u : 0u));
  if (messagelength > 0) putfilebytes(file, offset, messagelength);
  if (addend) putbyte(sysexend);
}

void SmfWriter::gmon() { sysex(0, gmonsysex); }
void SmfWriter::gsreset() { sysex(0, gsresetsysex); }
void SmfWriter::gsexit() { sysex(0, gsexitsysex); }
void SmfWriter::xgon() { sysex(0, xgonsysex); }

static bool isendoftrack(int16_t status, uint16_t length, const uint8_t* data) {
  return status == metastatus && length == 2 && data != nullptr && data[0] == endoftracktype && data[1] == 0x00;
}

void SmfWriter::event(int16_t status, uint16_t length, const uint8_t* data) {
  if (status == sysexstatus) {
    sysex(length, data);
    return;
  }
  // A track gets its one end-of-track event from endtrack; a copied one
  // would end it twice.
  if (isendoftrack(status, length, data)) return;
  putdelta();
  putcode(status);
  putbytes(length, data);
}

void SmfWriter::fileevent(int16_t status, FILE* file, int32_t offset, int32_t length) {
  if (status == sysexstatus) {
    filesysex(file, offset, length);
    return;
  }
  putdelta();
  putcode(status);
  if (file != nullptr) putfilebytes(file, offset, length);
}

}  // namespace notaflux
