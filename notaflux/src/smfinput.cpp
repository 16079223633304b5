// The reader's ways in beyond a name or an open file: bytes in memory, a
// path of any kind, and streams that cannot seek. Each hands the reader a
// seekable FILE, so that everything after open() is the file path itself.
#include <notaflux/smfreader.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace notaflux {

namespace {

// "cannot open NAME: REASON" through the reader's error().
void cannotopen(SmfReader& r, const char* name, int code) {
  std::string text = std::string("cannot open ") + (name ? name : "-") + ": " + std::strerror(code);
  r.error(text.c_str());
}

// The rest of a stream copied into an anonymous temporary file, which
// vanishes when closed. Null, with errno set, on failure.
FILE* spool(FILE* stream) {
  FILE* copy = std::tmpfile();
  if (copy == nullptr) return nullptr;
  char piece[1 << 16];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, stream)) > 0) {
    if (std::fwrite(piece, 1, n, copy) != n) {
      int code = errno;
      std::fclose(copy);
      errno = code;
      return nullptr;
    }
  }
  if (std::ferror(stream) || std::fflush(copy) != 0) {
    int code = errno != 0 ? errno : EIO;
    std::fclose(copy);
    errno = code;
    return nullptr;
  }
  std::rewind(copy);
  return copy;
}

}  // namespace

// The reader owns the FILE it was handed here: close() closes it.
static int openowned(SmfReader& r, FILE* file, int16_t mode) {
  int ok = r.open(nullptr, file, mode);
  if (r.file() == file) {
    r.ownfile_ = 1;
  } else {
    std::fclose(file);
  }
  return ok;
}

int SmfReader::openmemory(const uint8_t* data, size_t size, int16_t mode) {
  FILE* file = nullptr;
#if defined(__unix__) || defined(__APPLE__)
  // A memory stream cannot be made over no bytes.
  if (size > 0) file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  else file = std::tmpfile();
#else
  file = std::tmpfile();
  if (file != nullptr && (std::fwrite(data, 1, size, file) != size || std::fflush(file) != 0)) {
    std::fclose(file);
    file = nullptr;
  }
  if (file != nullptr) std::rewind(file);
#endif
  if (file == nullptr) {
    cannotopen(*this, "memory", errno);
    open(nullptr, nullptr, mode);
    return 0;
  }
  return openowned(*this, file, mode);
}

int SmfReader::openstream(FILE* stream, const char* name, int16_t mode) {
  errno = 0;
  FILE* copy = stream != nullptr ? spool(stream) : nullptr;
  if (copy == nullptr) {
    cannotopen(*this, name, stream == nullptr ? EBADF : errno);
    open(nullptr, nullptr, mode);
    return 0;
  }
  return openowned(*this, copy, mode);
}

int SmfReader::openpath(const char* name, int16_t mode) {
  if (name == nullptr || std::strcmp(name, "-") == 0) return openstream(stdin, "-", mode);
  struct stat st;
  if (stat(name, &st) != 0) {
    cannotopen(*this, name, errno);
    open(nullptr, nullptr, mode);
    return 0;
  }
  if (S_ISDIR(st.st_mode)) {
    cannotopen(*this, name, EISDIR);
    open(nullptr, nullptr, mode);
    return 0;
  }
  FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    cannotopen(*this, name, errno);
    open(nullptr, nullptr, mode);
    return 0;
  }
  if (S_ISREG(st.st_mode)) return openowned(*this, file, mode);
  // A FIFO or a device: its bytes are read once, and kept.
  int ok = openstream(file, name, mode);
  std::fclose(file);
  return ok;
}

}  // namespace notaflux
