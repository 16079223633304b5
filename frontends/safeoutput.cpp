#include "safeoutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli.h"

namespace {

const char writeerror[] = "write error (maybe disk full)";

// The temporary file to remove when a signal ends the program. (SIGKILL
// leaves it behind, under its hidden name: OUT's name only ever holds a
// complete file.)
char pendingtemp[4096];
volatile sig_atomic_t haspendingtemp = 0;

extern "C" void removependingtemp(int sig) {
  if (haspendingtemp) unlink(pendingtemp);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Installed before the temporary file is made, so that no signal finds it
// unguarded; the name is set once it is known.
void guardtemps() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
    struct sigaction action;
    // A signal that the caller had ignored (nohup) stays ignored.
    if (sigaction(sig, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = removependingtemp;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

void guardtemp(const std::string& path) {
  if (path.size() >= sizeof pendingtemp) return;
  std::memcpy(pendingtemp, path.c_str(), path.size() + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  haspendingtemp = 1;
}

mode_t currentumask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// The file's identity when name is an existing regular file, or "-" and
// standard input is one.
bool regularfile(const char* name, struct stat* st) {
  int found = std::strcmp(name, "-") == 0 ? fstat(STDIN_FILENO, st) : stat(name, st);
  return found == 0 && S_ISREG(st->st_mode);
}

}  // namespace

bool outputisinput(const char* program, const char* in, const char* out) {
  if (std::strcmp(out, "-") == 0) return false;
  struct stat a;
  struct stat b;
  bool same = std::strcmp(in, out) == 0 ||
              (regularfile(in, &a) && regularfile(out, &b) && a.st_dev == b.st_dev && a.st_ino == b.st_ino);
  if (!same) return false;
  const char* shownin = std::strcmp(in, "-") == 0 ? "stdin" : in;
  std::fprintf(stderr, "%s: %s and %s are the same file\n", program, shownin, out);
  return true;
}

SafeOutput::SafeOutput(const char* name, const char* program, bool sync)
    : name_(name), program_(program), shown_(std::strcmp(name, "-") == 0 ? "stdout" : name), sync_(sync) {}

bool SafeOutput::fail(const std::string& text) {
  reportproblem(shown_, "error", text.c_str());
  return false;
}

bool SafeOutput::failerrno(const std::string& what, int error) { return fail(what + ": " + std::strerror(error)); }

bool SafeOutput::faillink(int error) {
  if (error != ENOENT) return failerrno("cannot create", error);
  std::vector<char> link(4096);
  ssize_t n = readlink(name_, link.data(), link.size() - 1);
  std::string to = n > 0 ? std::string(link.data(), static_cast<size_t>(n)) : std::string("?");
  return fail("cannot create: a symbolic link to " + to + ", which does not exist");
}

bool SafeOutput::create() {
  std::string folder = tempfolder();
  std::string base = program_;
  mode_t mode = 0600;
  bool besideout = false;
  if (std::strcmp(name_, "-") == 0) {
    streamfd_ = STDOUT_FILENO;
  } else {
    target_ = name_;
    struct stat st;
    // Through a symbolic link, as opening the name would: the file that
    // the link names is replaced, and the link stays.
    if (lstat(name_, &st) == 0 && S_ISLNK(st.st_mode)) {
      if (stat(name_, &st) != 0) return faillink(errno);
      // (/dev/stdout on a pipe names no path: it is opened as it is.)
      if (char* real = realpath(name_, nullptr)) {
        target_ = real;
        std::free(real);
      }
    }
    bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return failerrno("cannot create", EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
      if (access(target_.c_str(), W_OK) != 0) return failerrno("cannot create", errno);
      named_ = true;
      fifo_ = S_ISFIFO(st.st_mode);
    } else {
      // Not written over where it could not be written to.
      if (exists && access(target_.c_str(), W_OK) != 0) return failerrno("cannot create", errno);
      // The mode that writing the file in place would leave, but for the
      // set-ID bits: they were given to the old content, not to this.
      mode = exists ? st.st_mode & 07777 & ~(S_ISUID | S_ISGID) : 0666 & ~currentumask();
      size_t slash = target_.rfind('/');
      folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
      base = target_.substr(slash == std::string::npos ? 0 : slash + 1);
      besideout = true;
    }
  }
  std::string pattern = folder + "/." + base + ".XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  guardtemps();
  int fd = mkstemp(path.data());
  if (fd < 0) return failerrno(besideout ? "cannot create" : "cannot create a temporary file in " + folder, errno);
  temp_ = path.data();
  guardtemp(temp_);
  if (fchmod(fd, mode) != 0 || (file_ = fdopen(fd, "w+b")) == nullptr) {
    int error = errno;
    close(fd);
    return failerrno("cannot create", error);
  }
  return true;
}

void SafeOutput::startsync() {
  if (!sync_ || streamfd_ >= 0 || file_ == nullptr) return;
#if defined(__linux__)
  // Whatever this does or fails to do, commit's fsync has the last word.
  sync_file_range(fileno(file_), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool SafeOutput::commit() {
  FILE* f = file_;
  file_ = nullptr;
  bool written = std::fflush(f) == 0 && !std::ferror(f);
  if (!named_ && streamfd_ < 0) {
    // On the disk before it takes OUT's name, so that a crash leaves the
    // old file or the whole new one.
    bool synced = !sync_ || fsync(fileno(f)) == 0 || errno == EINVAL || errno == ENOTSUP;
    if (std::fclose(f) != 0 || !synced || !written) return fail(writeerror);
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) return failerrno("cannot create", errno);
    haspendingtemp = 0;
    temp_.clear();
    return true;
  }
  // A reader that goes away is a failed write, not a signal that ends the
  // program before the temporary file is removed.
  std::signal(SIGPIPE, SIG_IGN);
  if (named_ && written) {
    // Waits, for a FIFO, until a program opens it for reading.
    streamfd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    named_ = false;
    if (streamfd_ < 0) {
      int error = errno;
      std::fclose(f);
      return failerrno("cannot create", error);
    }
  }
  bool readfailed = false;
  int error = 0;
  bool sent = written && lseek(fileno(f), 0, SEEK_SET) == 0 && copydata(fileno(f), streamfd_, &readfailed, &error);
  std::fclose(f);
  if (!written) fail(writeerror);
  else if (!sent && readfailed) failerrno("cannot read " + temp_, error);
  else if (!sent && error != EPIPE) fail(writeerror);
  if (streamfd_ > STDOUT_FILENO) {
    if (close(streamfd_) != 0 && sent) {
      fail(writeerror);
      sent = false;
    }
    streamfd_ = -1;
  }
  return sent;
}

void SafeOutput::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) {
    haspendingtemp = 0;
    unlink(temp_.c_str());
    temp_.clear();
  }
  if (streamfd_ > STDOUT_FILENO) close(streamfd_);
  streamfd_ = -1;
  // A program that reads the FIFO and waits for it to be opened sees the
  // end of an empty stream; with no such program nothing happens.
  if (named_ && fifo_) {
    int fd = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) close(fd);
  }
  named_ = false;
}
