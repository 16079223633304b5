/*
 * Turns command-line words into option bits, channel numbers and open files, and words the
 * messages for what goes wrong. InputFile::open ties most of the helpers together: a regular file
 * is wrapped as a stream directly, while other input runs through copydata into the file from
 * anonymoustempfile, which is then rewound and read instead. The descriptor helpers print nothing
 * and leave the cause in errno, so their callers save or report it before a later call can change
 * it.
 */
#include "cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <notaflux/smfreader.h>
#include <notaflux/sysex.h>

namespace {

struct ClassName {
  const char* name;
  uint16_t bits;
};

// "all" is spelled out as the union of the rows above it, so a class added here has to be added
// there too.
const ClassName rawclasses[] = {
    {"note", SmfReader::rawnote},
    {"polyaftertouch", SmfReader::rawpolyaftertouch},
    {"control", SmfReader::rawcontrol},
    {"program", SmfReader::rawprogram},
    {"aftertouch", SmfReader::rawaftertouch},
    {"pitchbend", SmfReader::rawpitchbend},
    {"system", SmfReader::rawsystem},
    {"all", SmfReader::rawnote | SmfReader::rawpolyaftertouch | SmfReader::rawcontrol |
                SmfReader::rawprogram | SmfReader::rawaftertouch | SmfReader::rawpitchbend |
                SmfReader::rawsystem},
};

const ClassName plainclasses[] = {
    {"control", SmfReader::plaincontrol},
    {"meta", SmfReader::plainmeta},
    {"sysex", SmfReader::plainsysex},
    {"all", SmfReader::plaincontrol | SmfReader::plainmeta | SmfReader::plainsysex},
};

template <size_t N>
int lookupclass(const ClassName (&table)[N], const char* name, size_t length, uint16_t* bits) {
  for (const ClassName& c : table) {
    // name points into the list and may end at a comma instead of a null, so the lengths must
    // agree first; otherwise "pro" would match "program".
    if (std::strlen(c.name) == length && std::strncmp(c.name, name, length) == 0) {
      *bits |= c.bits;
      return 1;
    }
  }
  return 0;
}

}  // namespace

int parseclasses(const char* list, bool raw, uint16_t* bits) {
  // Bits gather here and reach *bits only after the last name: "note,foo" fails at foo and must
  // not leave the note bit behind.
  uint16_t found = 0;
  const char* p = list;
  if (*p == '\0') return 0;
  for (;;) {
    const char* comma = std::strchr(p, ',');
    size_t length = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
    int known = raw ? lookupclass(rawclasses, p, length, &found) : lookupclass(plainclasses, p, length, &found);
    if (!known) return 0;
    if (!comma) break;
    // After a trailing comma p stands on the terminating null, giving a name of length 0 that no
    // table holds, so "note," is refused, as is "note,,control".
    p = comma + 1;
  }
  *bits |= found;
  return 1;
}

int16_t parsechannel(const char* text) {
  // The first character must be a digit because strtol would also take leading blanks and a sign,
  // as in " 5" or "+5".
  if (text == nullptr || *text < '0' || *text > '9') return -1;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 1 || value > 16) return -1;
  return static_cast<int16_t>(value - 1);
}

const char* optionvalue(int argc, char** argv, int* i, const char* name, bool* missing) {
  const char* arg = argv[*i];
  size_t length = std::strlen(name);
  *missing = false;
  if (std::strncmp(arg, name, length) != 0) return nullptr;
  // "--name=" yields an empty string, not a missing value; "--names" fails both this test and the
  // next, being a different option.
  if (arg[length] == '=') return arg + length + 1;
  if (arg[length] != '\0') return nullptr;
  if (*i + 1 >= argc) {
    *missing = true;
    return nullptr;
  }
  *i += 1;
  return argv[*i];
}

FILE* openinput(const char* name) {
  FILE* file = std::fopen(name, "rb");
  struct stat st;
  // A directory may open for reading and fail only at the first read, so it is looked for here and
  // given EISDIR by hand. The code is saved before fclose can change errno.
  int error = file == nullptr ? errno : fstat(fileno(file), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (error == 0) return file;
  if (file != nullptr) std::fclose(file);
  reportproblem(name, "error", (std::string("cannot open: ") + std::strerror(error)).c_str());
  return nullptr;
}

const char* tempfolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

int anonymoustempfile() {
  std::string path = std::string(tempfolder()) + "/notaflux.XXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  // mkstemp writes the chosen name over the X's, hence the writable, null-terminated copy of the
  // path.
  int fd = mkstemp(name.data());
  if (fd >= 0) unlink(name.data());
  return fd;
}

bool writeall(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t written = write(fd, p, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of 0 bytes sets no errno, so EIO stands in for a stale value.
      if (written == 0) errno = EIO;
      return false;
    }
    p += written;
    n -= static_cast<size_t>(written);
  }
  return true;
}

bool copydata(int in, int out, bool* readfailed, int* error) {
  std::vector<char> block(1 << 16);
  for (;;) {
    ssize_t n = read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return true;
    *readfailed = n < 0;
    // A failed read skips writeall, so errno still belongs to the side that readfailed names.
    if (n < 0 || !writeall(out, block.data(), static_cast<size_t>(n))) {
      *error = errno;
      return false;
    }
  }
}

namespace {

void reporterrno(const char* name, const std::string& what, int error) {
  reportproblem(name, "error", (what + ": " + std::strerror(error)).c_str());
}

}  // namespace

InputFile::~InputFile() {
  if (own_ && file_ != nullptr) std::fclose(file_);
}

bool InputFile::open(const char* name) {
  bool standard = std::strcmp(name, "-") == 0;
  // Only the pointer is kept, so name must outlive this object's use of it.
  shown_ = standard ? "stdin" : name;
  int fd = standard ? STDIN_FILENO : ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reporterrno(shown_, "cannot open", errno);
    return false;
  }
  struct stat st;
  int error = fstat(fd, &st) == 0 ? 0 : errno;
  if (error == 0 && S_ISDIR(st.st_mode)) error = EISDIR;
  if (error != 0) {
    if (!standard) close(fd);
    reporterrno(shown_, "cannot open", error);
    return false;
  }
  // Standard input that is a file read from its start is that file; one
  // already read in part holds the rest only, which is copied.
  if (S_ISREG(st.st_mode) && (!standard || lseek(fd, 0, SEEK_CUR) == 0)) {
    // fdopen hands the descriptor to the stream, which the destructor closes; stdin is borrowed
    // and stays open.
    file_ = standard ? stdin : fdopen(fd, "rb");
    own_ = !standard;
    if (file_ == nullptr) {
      reporterrno(shown_, "cannot open", errno);
      close(fd);
      return false;
    }
    return true;
  }
  int copyfd = anonymoustempfile();
  bool readfailed = false;
  if (copyfd < 0 || !copydata(fd, copyfd, &readfailed, &error)) {
    // When no temporary file could be made, copydata never ran: error is still 0 and readfailed
    // false, so the message blames the temporary folder.
    if (copyfd < 0) error = errno;
    if (readfailed) reporterrno(shown_, "cannot read", error);
    else reporterrno(shown_, std::string("cannot copy to a temporary file in ") + tempfolder(), error);
    if (!standard) close(fd);
    if (copyfd >= 0) close(copyfd);
    return false;
  }
  if (!standard) close(fd);
  // Writing left the offset at the end of the copy; without the rewind the reader would meet end
  // of file at once.
  if (lseek(copyfd, 0, SEEK_SET) != 0 || (file_ = fdopen(copyfd, "rb")) == nullptr) {
    reporterrno(shown_, "cannot read", errno);
    close(copyfd);
    return false;
  }
  own_ = true;
  return true;
}

int printversion(const char* program) {
  // The number in the library's version text ("notaflux 1.15 (date)").
  const char* text = libversion();
  const char* number = std::strpbrk(text, "0123456789");
  // For "notaflux 1.15 (date)" the span starts at the first 1 and stops at the blank: length 4,
  // "1.15". Without a digit the number prints empty.
  size_t length = number ? std::strspn(number, "0123456789.") : 0;
  std::printf("%s (notaflux) %.*s\n", program, static_cast<int>(length), number ? number : "");
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

int helporversion(const char* arg, const char* program, const char* usage) {
  // printversion's 0 for success becomes -1, since 0 here tells the caller that arg was not
  // handled.
  if (std::strcmp(arg, "--version") == 0) return printversion(program) == 0 ? -1 : 1;
  if (std::strcmp(arg, "--help") != 0 && std::strcmp(arg, "-h") != 0) return 0;
  std::fputs(usage, stdout);
  return std::fflush(stdout) == 0 ? -1 : 1;
}

void reportproblem(const char* name, const char* kind, const char* text) {
  std::fprintf(stderr, "%s: %s: %s\n", name, kind, text);
}
