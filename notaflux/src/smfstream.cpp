// SmfStream: one window buffer over a file or a memory block. Positions are
// signed 32-bit; every sum of a position and a count is done in 64 bits so
// that windows near the largest position stay defined.
#include <notaflux/smfstream.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace notaflux {

namespace {

const uint16_t windowsize = 1024;
// A file that the stream creates for writing gets a standard I/O buffer of
// this size, carved from the window's own heap block, so that the system
// sees a few large writes instead of one for every few windows. Every write
// is a system call whose fixed cost is far from small: 120 MB went out in
// about 120 ms in writes of 32 KB and in about 90 ms in writes of 256 KB,
// as fast as in a single write. A full disk shows when that buffer goes
// out, at the latest at flush or close; so that it shows while a file is
// still small, the buffer is also pushed out when the data first reaches
// each of these sizes.
const size_t filebuffersize = 262144;
const int32_t earlypushes[] = {32768, 65536, 131072};
const int32_t largestwhole = 32767;  // mode 1 holds files up to this size whole
const char* const writeerror = "write error (maybe disk full)";
// Positions are signed 32-bit, so the data ends before 2 GiB.
const char* const toolarge = "file too large";

int64_t end(int32_t pos, uint16_t n) { return static_cast<int64_t>(pos) + n; }

// The file's length, leaving it at position 0. A file too large for a 32-bit
// position is cut to the reachable part (the reader refuses such a file);
// one whose length cannot be told is treated as empty.
int32_t filelength(FILE* file) {
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  if (size < 0) return 0;
  if (size > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(size);
}

// Where an owned file being written stands (filepos_), kept so that a
// window that continues the last one needs no seek: a seek makes the
// standard library write out its own buffer, and even asking for the
// position is a system call. -1 when it is not known, and for a file that
// is not the stream's own, which its owner may move.
bool tracksfilepos(const SmfStream& s) { return s.ownfile_ && s.writing_; }

int32_t knownfilepos(const SmfStream& s) { return tracksfilepos(s) ? s.filepos_ : -1; }

void setknownfilepos(SmfStream& s, int32_t pos) { s.filepos_ = tracksfilepos(s) ? pos : -1; }

// Puts the file at pos. A caller's file may have been moved by the caller,
// so its position is asked.
bool seekto(SmfStream& s, int32_t pos) {
  if (knownfilepos(s) == pos) return true;
  if (!tracksfilepos(s) && std::ftell(s.file_) == pos) return true;
  return std::fseek(s.file_, pos, SEEK_SET) == 0;
}

// A window followed by the file's standard I/O buffer in one heap block:
// close closes the file before it frees the window, so the buffer outlives
// every use of it. Null when the block cannot be had or the file refuses it.
uint8_t* withfilebuffer(FILE* file) {
  uint8_t* block = static_cast<uint8_t*>(std::malloc(windowsize + filebuffersize));
  if (block != nullptr &&
      std::setvbuf(file, reinterpret_cast<char*>(block + windowsize), _IOFBF, filebuffersize) != 0) {
    std::free(block);
    block = nullptr;
  }
  return block;
}

}  // namespace

void* SmfStream::operator new(std::size_t size) noexcept { return std::malloc(size); }

void SmfStream::operator delete(void* p) noexcept { std::free(p); }

SmfStream::SmfStream(const char* name, FILE* file, int16_t mode)
    : filename_(nullptr),
      file_(nullptr),
      buffer_(nullptr),
      bufsize_(0),
      buffill_(0),
      bufpos_(0),
      writing_(0),
      smallbuf_(),
      ownbuffer_(0),
      ownfile_(0),
      length_(0) {
  open(name, file, mode);
}

SmfStream::SmfStream(const uint8_t* data, int32_t size, int own)
    : filename_(nullptr),
      file_(nullptr),
      buffer_(const_cast<uint8_t*>(data)),
      bufsize_(0),
      buffill_(0),
      bufpos_(0),
      writing_(0),
      smallbuf_(),
      ownbuffer_(own ? 1 : 0),
      ownfile_(0),
      length_(0) {
  // One window is all a memory stream has, so a block beyond 65535 bytes is
  // reachable only in its first 65535; a negative size is an empty block.
  if (data != nullptr && size > 0) length_ = size;
  bufsize_ = length_ > UINT16_MAX ? UINT16_MAX : static_cast<uint16_t>(length_);
  buffill_ = bufsize_;
}

SmfStream::~SmfStream() { SmfStream::close(); }

int SmfStream::open(const char* name, FILE* file, int16_t mode) {
  ownbuffer_ = 1;
  filename_ = name;
  buffer_ = nullptr;
  bufsize_ = 0;
  buffill_ = 0;
  bufpos_ = 0;
  writing_ = mode == writefile ? 1 : 0;
  if (file != nullptr) {
    file_ = file;
    ownfile_ = 0;
  } else {
    ownfile_ = 1;
    file_ = nullptr;
    if (name != nullptr) file_ = std::fopen(name, mode == writefile ? "wb" : "rb");
  }
  length_ = 0;
  if (file_ != nullptr && mode != writefile) length_ = filelength(file_);

  if (mode == readwhole && length_ >= 1 && length_ <= largestwhole) {
    bufsize_ = static_cast<uint16_t>(length_);
    buffer_ = static_cast<uint8_t*>(std::malloc(bufsize_));
    if (buffer_ != nullptr) access(0, bufsize_);
  }
  if (file_ != nullptr && buffer_ == nullptr) {
    bufsize_ = windowsize;
    if (ownfile_ && writing_) buffer_ = withfilebuffer(file_);
    if (buffer_ == nullptr) buffer_ = static_cast<uint8_t*>(std::malloc(bufsize_));
  }
  if (buffer_ == nullptr) {
    bufsize_ = sizeof smallbuf_;
    buffer_ = smallbuf_;
    ownbuffer_ = 0;
  }
  setknownfilepos(*this, 0);  // a file opened with "wb" starts empty
  return file_ != nullptr;
}

// After the window from..to went to an owned file's buffer: pushes the
// buffer out when the data first reached one of the early sizes there.
// False when that write fails.
static bool pushearly(SmfStream& s, int32_t from, int64_t to) {
  if (!tracksfilepos(s)) return true;
  for (int32_t size : earlypushes)
    if (from < size && to >= size) return std::fflush(s.file_) == 0;
  return true;
}

// Writes the pending window to the file. The bytes stay pending when that
// fails, so that a later flush can offer them again.
static int writewindow(SmfStream& s) {
  if (!s.writing_) return 0;
  if (s.buffill_ == 0) return 1;
  if (s.file_ == nullptr) {
    s.buffill_ = 0;
    return 0;
  }
  if (!seekto(s, s.bufpos_) || std::fwrite(s.buffer_, s.buffill_, 1, s.file_) != 1) {
    setknownfilepos(s, -1);
    s.error(writeerror);
    return 0;
  }
  setknownfilepos(s, s.bufpos_ + s.buffill_);
  const int64_t written = end(s.bufpos_, s.buffill_);
  s.buffill_ = 0;
  if (!pushearly(s, s.bufpos_, written)) {
    setknownfilepos(s, -1);
    s.error(writeerror);
    return 0;
  }
  return 1;
}

// The standard library holds written bytes in a buffer of its own, so a full
// disk may show only when that buffer goes out; an explicit flush pushes it
// so that its result tells whether the bytes reached the file.
int SmfStream::flush() {
  int done = writewindow(*this);
  if (done && file_ != nullptr && std::fflush(file_) != 0) {
    error(writeerror);
    done = 0;
  }
  return done;
}

void SmfStream::close() {
  const bool wasopen = buffer_ != nullptr;
  writewindow(*this);
  if (file_ != nullptr && ownfile_) {
    if (std::fclose(file_) != 0 && writing_) error(writeerror);
    file_ = nullptr;
  } else if (file_ != nullptr && writing_ && wasopen) {
    if (std::fflush(file_) != 0) error(writeerror);
  }
  if (buffer_ != nullptr && ownbuffer_) std::free(buffer_);
  buffer_ = nullptr;
  buffill_ = 0;
}

void SmfStream::error(const char* text) { std::fprintf(stderr, "error: %s\n", text ? text : ""); }

void SmfStream::warning(const char* text) { std::fprintf(stderr, "warning: %s\n", text ? text : ""); }

uint16_t SmfStream::available(int32_t pos) const {
  if (pos < 0) return 0;
  if (writing_) return pos <= length_ ? bufsize_ : 0;
  if (pos >= length_) return 0;
  const int32_t rest = length_ - pos;
  return rest < bufsize_ ? static_cast<uint16_t>(rest) : bufsize_;
}

uint8_t* SmfStream::access(int32_t pos, uint16_t n) {
  if (pos < 0 || buffer_ == nullptr || n > bufsize_) return nullptr;
  const int64_t last = end(pos, n);
  if (writing_) {
    // A write may continue the data or overwrite it but never leave a gap.
    if (pos > length_) return nullptr;
    if (last > INT32_MAX) {
      error(toolarge);
      return nullptr;
    }
    if (pos < bufpos_ || pos > end(bufpos_, buffill_) || last > end(bufpos_, bufsize_)) {
      writewindow(*this);
      bufpos_ = pos;
      buffill_ = n;
    } else if (last > end(bufpos_, buffill_)) {
      buffill_ = static_cast<uint16_t>(last - bufpos_);
    }
    if (last > length_) length_ = static_cast<int32_t>(last);
    return buffer_ + (pos - bufpos_);
  }
  if (last > length_) return nullptr;
  if (file_ != nullptr && (pos < bufpos_ || last > end(bufpos_, buffill_))) {
    // A window that moves on within the old one keeps the old bytes from
    // pos on and reads the rest from where the file stands, without a seek.
    uint16_t kept = 0;
    if (filepos_ >= 0 && filepos_ == end(bufpos_, buffill_) && pos >= bufpos_ && pos <= filepos_) {
      kept = static_cast<uint16_t>(filepos_ - pos);
      std::memmove(buffer_, buffer_ + (pos - bufpos_), kept);
    }
    bufpos_ = pos;
    buffill_ = available(pos);
    const bool seek = kept == 0 && filepos_ != pos;
    if ((seek && std::fseek(file_, pos, SEEK_SET) != 0) ||
        (buffill_ > kept && std::fread(buffer_ + kept, buffill_ - kept, 1, file_) != 1)) {
      buffill_ = 0;
      filepos_ = -1;
      return nullptr;
    }
    filepos_ = pos + buffill_;
    return buffer_;
  }
  if (pos < bufpos_ || last > end(bufpos_, buffill_)) return nullptr;
  return buffer_ + (pos - bufpos_);
}

}  // namespace notaflux
