// Shared pieces of the Python module that need no Python: where a file
// comes from (a path or bytes in memory), the library's errors and
// warnings with their places, and record stores that grow without
// copying what they hold.
#ifndef NOTAFLUX_PYTHON_COMMON_H
#define NOTAFLUX_PYTHON_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <notaflux/smfreader.h>

namespace nfpy {

using notaflux::SmfReader;
using notaflux::SmfStream;

// A file to read: a path of any kind (the reader's openpath), or bytes in
// memory that outlive the reading, or the path's bytes read beforehand
// into a file that the caller keeps (read from its start at every open).
struct Source {
  std::string path;
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool inmemory = false;
  FILE* spooled = nullptr;

  // Opens reader on the source; returns what the reader's way in returns.
  int open(SmfReader& reader, int16_t mode) const {
    if (spooled != nullptr) {
      std::rewind(spooled);
      return reader.open(nullptr, spooled, mode);
    }
    return inmemory ? reader.openmemory(data, size, mode) : reader.openpath(path.c_str(), mode);
  }
  // A FILE over the source, for the library functions that take one (the
  // caller closes it); null with errno set when it cannot be had.
  FILE* openfile() const;
};

// The library's errors and warnings, as the front ends show them: placed
// at the track and tick where they arose, a warning once per track (or
// once outside the tracks) with its repeats counted, the first error kept.
class Problems {
public:
  // From a reader's error() and warning(); intrack tells whether a track
  // is being read (curtrack_ within the header's count).
  void error(const char* text, bool intrack, int16_t track, uint32_t tick);
  void warning(const char* text, bool intrack, int16_t track, uint32_t tick);
  void outofmemory() { error("out of memory", false, 0, 0); }
  // Takes in other's error (when this has none) and warnings.
  void add(const Problems& other);
  // Keeps this error and takes other's warnings instead of this one's.
  void takewarnings(const Problems& other);

  bool failed() const { return failed_; }
  const std::string& errortext() const { return errortext_; }
  // The place of the error: track 0 when it came outside a track.
  int16_t errortrack() const { return errortrack_; }
  uint32_t errortick() const { return errortick_; }
  // "track 3, tick 480: TEXT (2 more times)", in the order first seen.
  std::vector<std::string> warnings() const;
  // Grows with every warning that adds a line or a repeat.
  uint64_t version() const { return version_; }

private:
  struct Seen {
    int16_t track;  // of its key: 0 outside the tracks
    std::string place;
    std::string text;
    long count;
  };
  bool failed_ = false;
  std::string errortext_;
  int16_t errortrack_ = 0;
  uint32_t errortick_ = 0;
  std::vector<Seen> seen_;
  std::map<std::pair<int16_t, std::string>, size_t> index_;
  uint64_t version_ = 0;
};

// The library's rule for a header's track count that the file contradicts
// (checktrackcount), told as a warning outside the tracks; false when the
// count disagrees, and the file is not read whole.
bool checkcount(FILE* file, int16_t mode, Problems* problems);

// "track 3, tick 480" for a place inside a track, or "".
std::string placetext(bool intrack, int16_t track, uint32_t tick);

// A reader of the library (Base: SmfReader or a class over it) whose
// errors and warnings go to a Problems, placed where they arose.
template <class Base>
class Placing : public Base {
public:
  explicit Placing(Problems* problems) : problems_(problems) {}

  void error(const char* text) override { problems_->error(text, intrack(), this->curtrack_, this->curticks_); }
  void warning(const char* text) override { problems_->warning(text, intrack(), this->curtrack_, this->curticks_); }
  bool intrack() const { return this->curtrack_ > 0 && this->curtrack_ <= this->ntracks_; }

protected:
  Problems* problems_;
};

// The reader's options of the walk that tells a file's problems: every
// control change as itself, on past long pauses (every event is read),
// the clock brought up to date only where the reader needs it.
constexpr uint16_t problemoptions = SmfReader::plaincontrol | SmfReader::keeppauses | SmfReader::lateclock;

// A file's problems as the library's reader tells them in its walk track
// after track (as smfdump and summary() read it), from file's beginning:
// the track count checked first, then every track, parsed but delivered
// nowhere. The merged walk of read() tells some problems otherwise (a
// pause is long by its own clock, the bytes a track's events leave at its
// end go unsaid): its warnings are this walk's, so that every entry point
// tells a file's warnings event for event alike.
void walkproblems(FILE* file, Problems* problems);

// A growing array of records in one block of malloc'ed memory, grown by
// realloc, which for large blocks (glibc: beyond its mmap threshold) moves
// the pages instead of copying them; pages not yet written take no memory.
// release() hands the block over to an owner that frees it with free(),
// so that the records become an array without being copied. Growing
// fails with std::bad_alloc.
template <class T>
class Growing {
public:
  Growing() = default;
  ~Growing() { std::free(data_); }
  Growing(const Growing&) = delete;
  Growing& operator=(const Growing&) = delete;

  // A new record at the end, its contents undefined.
  T& add() {
    if (size_ == capacity_) grow();
    return data_[size_++];
  }
  T& operator[](size_t i) { return data_[i]; }
  T* data() { return data_; }
  size_t size() const { return size_; }
  // Keeps the first n records (n <= size()).
  void truncate(size_t n) { size_ = n; }

  // The block, cut to its records (null when empty); the caller frees it.
  T* release() {
    T* block = data_;
    if (block != nullptr && size_ < capacity_) {
      void* cut = std::realloc(block, size_ > 0 ? size_ * sizeof(T) : 1);
      if (cut != nullptr) block = static_cast<T*>(cut);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    return block;
  }

private:
  void grow() {
    size_t capacity = capacity_ < 1024 ? 1024 : capacity_ + capacity_ / 2;
    if (capacity > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* block = std::realloc(data_, capacity * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(block);
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Reads length bytes at pos of a FILE that the reader left data in
// (fileevent, filemeta, filesysex) into out; false when they cannot be read.
bool readback(FILE* file, int32_t pos, int32_t length, std::string* out);

}  // namespace nfpy

#endif
