// SmfStream: the root of every notaflux class. One window buffer over a file
// (read or write) or over a block of memory, plus the library's error and
// warning reporting.
#ifndef NOTAFLUX_SMFSTREAM_H
#define NOTAFLUX_SMFSTREAM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace notaflux {

class SmfStream {
public:
  // Open modes.
  enum : int16_t {
    readwindow = 0,  // read through a 1024-byte window
    readwhole = 1,   // read; a file of 1..32767 bytes is held whole in memory
    writefile = 2    // write: the file is created (or emptied)
  };

  SmfStream(const char* name = nullptr, FILE* file = nullptr, int16_t mode = 0);
  // A read-only stream over size bytes at data (at most 65535 of them are
  // reachable: the whole block is one window). With own set, close() frees
  // the block with free().
  SmfStream(const uint8_t* data, int32_t size, int own);

  // virtual operations, in the library's fixed order
  virtual ~SmfStream();
  virtual int open(const char* name, FILE* file, int16_t mode);
  virtual void close();
  virtual void error(const char* text);
  virtual void warning(const char* text);

  const char* filename() const { return filename_; }
  int32_t midilength() const { return length_; }
  uint16_t bufsize() const { return bufsize_; }
  uint16_t available(int32_t pos) const;
  uint8_t* access(int32_t pos, uint16_t n);
  int flush();
  // The FILE, or null. Whoever asks for it may move it, so the stream then
  // forgets where it stands and seeks before its next read.
  FILE* file() const {
    filepos_ = -1;
    return file_;
  }

  // Library objects created with new yield a null pointer, not an
  // exception, when no memory is left.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  SmfStream(const SmfStream&) = delete;
  SmfStream& operator=(const SmfStream&) = delete;

  const char* filename_;
  FILE* file_;
  uint8_t* buffer_;
  uint16_t bufsize_;
  uint16_t buffill_;
  int32_t bufpos_;
  uint8_t writing_;
  uint8_t smallbuf_[16];
  uint8_t ownbuffer_;
  uint8_t ownfile_;
  int32_t length_;
  // The library's own: where the file stands after the stream's last read
  // or write, so that a window that continues there needs no seek (a seek
  // is a system call); -1 when not known.
  mutable int32_t filepos_ = -1;
};

}  // namespace notaflux

#define NOTAFLUX_SMFSTREAM_DECLARED
#include "globalnames.h"

#endif
