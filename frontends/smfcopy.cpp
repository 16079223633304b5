// smfcopy: copies a Standard MIDI File through the library's copier and
// writer, moving or dropping channels on the way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <notaflux/smfcopier.h>
#include <notaflux/smfwriter.h>

#include "cli.h"

namespace {

const char usage[] =
    "usage: smfcopy [options] IN OUT\n"
    "Copies a Standard MIDI File event by event.\n"
    "  --map A:B          move the messages of channel A to channel B\n"
    "  --drop C           drop the messages of channel C\n"
    "  --raw CLASS,...    copy these classes byte for byte, outside the channel\n"
    "                     table: note, polyaftertouch, control, program,\n"
    "                     aftertouch, pitchbend, system, all\n"
    "  --help             this text\n"
    "Channels are counted 1..16. --map and --drop may be repeated; for a channel\n"
    "given more than once the last one counts, so --map 1:2 --map 2:1 swaps two.\n"
    "IN may be - for standard input, or a pipe or FIFO: what cannot be sought is\n"
    "first copied whole into a temporary file in $TMPDIR (or /tmp). Opening a FIFO\n"
    "waits, as cat does, until a program opens it for writing.\n"
    "The copy is written to a hidden temporary file beside OUT and renamed to OUT\n"
    "only when it is complete: after any failure OUT is as it was. OUT may be - for\n"
    "standard output (or a device or FIFO): the copy is sent once it is complete.\n"
    "A copy holds every event of its input at its time, system-exclusive messages\n"
    "byte for byte, and what follows a long pause. Its bytes may still differ:\n"
    "  - a note-off of velocity 0 (80 nn 00 or 90 nn 00) is written as 90 nn 00\n"
    "    after a note-on status and as 80 nn 00 otherwise;\n"
    "  - status bytes are left out for repeated note-on and note-off statuses\n"
    "    only: every other message has its status byte;\n"
    "  - delta times and lengths take their fewest bytes;\n"
    "  - an end of track is added where one is missing;\n"
    "  - a system-exclusive message without a length field gets one;\n"
    "  - bytes before the header chunk (a RIFF wrapper) and after the last track\n"
    "    are not copied.\n"
    "Exit status: 0 after a complete copy, 1 after any failure, 2 for a usage error.\n";

// The output: library errors are printed with the file name and counted.
// A repeated text is counted but printed once, so that a full disk does
// not print one line per window.
class CopyWriter : public SmfWriter {
public:
  // Writes the file path; messages name the output as name.
  CopyWriter(const char* path, const char* name) : SmfWriter(path), name_(name) {}
  ~CopyWriter() override { finish(); }

  int errors = 0;

  void error(const char* text) override {
    ++errors;
    if (last_ != text) reportproblem(name_, "error", text);
    last_ = text;
  }
  void warning(const char* text) override { reportproblem(name_, "warning", text); }
  // The input's pause, already known to the reader.
  void largepause(uint32_t) override {}

private:
  const char* name_;
  std::string last_;
};

const char writeerror[] = "write error (maybe disk full)";

// The temporary file to remove when a signal ends the program. (SIGKILL
// leaves it behind, under its hidden name: OUT's name only ever holds a
// complete copy.)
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

// Where the copy goes. The writer writes a temporary file, and commit()
// puts the complete copy in place: renamed over OUT when OUT is a regular
// file or new, so that OUT never holds a partial copy, or sent out when OUT
// is "-" (standard output), a device or a FIFO, which cannot be sought for
// the lengths the writer fills in at the end. Until then, and after any
// failure, OUT is as it was and the temporary file is removed.
class Output {
public:
  explicit Output(const char* name) : name_(name), shown_(std::strcmp(name, "-") == 0 ? "stdout" : name) {}
  ~Output() { discard(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Makes the temporary file; says why not and returns false when it
  // cannot be made or OUT cannot be written.
  bool create();
  const char* tempname() const { return temp_.c_str(); }
  const char* name() const { return shown_; }
  // Once the writer has closed the temporary file: puts it in place. Says
  // why not (but for a reader that went away: a broken pipe is quiet).
  bool commit();

private:
  bool fail(const std::string& what, int error) {
    reportproblem(shown_, "error", (what + ": " + std::strerror(error)).c_str());
    return false;
  }
  void discard();

  const char* name_;
  const char* shown_;
  std::string target_;  // the file renamed over
  std::string temp_;
  int tempfd_ = -1;
  int streamfd_ = -1;  // where the copy is sent, when it is not renamed
};

bool Output::create() {
  std::string folder = tempfolder();
  std::string base = "smfcopy";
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
      if (char* real = realpath(name_, nullptr)) {
        target_ = real;
        std::free(real);
      }
    }
    bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return fail("cannot create", EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
      streamfd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
      if (streamfd_ < 0) return fail("cannot create", errno);
    } else {
      // Not written over where it could not be written to.
      if (exists && access(target_.c_str(), W_OK) != 0) return fail("cannot create", errno);
      // The mode that writing the file in place would leave.
      mode = exists ? st.st_mode & 07777 : 0666 & ~currentumask();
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
  tempfd_ = mkstemp(path.data());
  if (tempfd_ < 0) return fail(besideout ? "cannot create" : "cannot create a temporary file in " + folder, errno);
  temp_ = path.data();
  guardtemp(temp_);
  if (fchmod(tempfd_, mode) != 0) return fail("cannot create", errno);
  return true;
}

bool Output::commit() {
  if (streamfd_ < 0) {
    // On the disk before it takes OUT's name, so that a crash leaves the
    // old file or the whole new one.
    bool synced = fsync(tempfd_) == 0 || errno == EINVAL || errno == ENOTSUP;
    int fd = tempfd_;
    tempfd_ = -1;
    if (close(fd) != 0 || !synced) {
      reportproblem(shown_, "error", writeerror);
      return false;
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) return fail("cannot create", errno);
    haspendingtemp = 0;
    temp_.clear();
    return true;
  }
  bool readfailed = false;
  int error = 0;
  bool sent = lseek(tempfd_, 0, SEEK_SET) == 0 && copydata(tempfd_, streamfd_, &readfailed, &error);
  if (!sent && readfailed) fail("cannot read " + temp_, error);
  else if (!sent && error != EPIPE) reportproblem(shown_, "error", writeerror);
  if (streamfd_ != STDOUT_FILENO) {
    if (close(streamfd_) != 0 && sent) {
      reportproblem(shown_, "error", writeerror);
      sent = false;
    }
    streamfd_ = -1;
  }
  return sent;
}

void Output::discard() {
  if (tempfd_ >= 0) close(tempfd_);
  tempfd_ = -1;
  if (!temp_.empty()) {
    haspendingtemp = 0;
    unlink(temp_.c_str());
    temp_.clear();
  }
  if (streamfd_ > STDOUT_FILENO) close(streamfd_);
  streamfd_ = -1;
}

// The input. Stops reading once the output has failed, and can be told
// to keep its warnings to itself (while the header is checked before the
// output is created, since the copy reads the header again).
class CopyReader : public SmfCopier {
public:
  explicit CopyReader(const char* name) : name_(name) {}

  int errors = 0;
  bool quiet = false;

  void error(const char* text) override {
    ++errors;
    reportproblem(name_, "error", text);
  }
  void warning(const char* text) override {
    if (!quiet) reportproblem(name_, "warning", text);
  }
  // The pause is copied like any delta (the reader goes on past it), so
  // there is nothing to warn about.
  void largepause(int32_t) override {}
  void time(int32_t delta) override {
    SmfCopier::time(delta);
    CopyWriter* out = static_cast<CopyWriter*>(getdest());
    if (out && out->errors > 0) stopped_ = 1;
  }

private:
  const char* name_;
};

struct Settings {
  uint16_t options = 0;
  int16_t channelmap[16];
  const char* in = nullptr;
  const char* out = nullptr;
  Settings() {
    for (int16_t c = 0; c < 16; ++c) channelmap[c] = c;
  }
};

int usageerror(const char* what, const char* arg) {
  std::fprintf(stderr, "smfcopy: %s%s%s\n", what, arg ? " " : "", arg ? arg : "");
  std::fprintf(stderr, "Try 'smfcopy --help' for more information.\n");
  return 2;
}

// "A:B" with channels 1..16.
bool parsemap(const char* text, int16_t* from, int16_t* to) {
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return false;
  std::string first(text, colon);
  *from = parsechannel(first.c_str());
  *to = parsechannel(colon + 1);
  return *from >= 0 && *to >= 0;
}

// 0 to go on, -1 after --help, else the exit status.
int parseargs(int argc, char** argv, Settings* s) {
  int names = 0;
  bool optionsdone = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool missing = false;
    const char* value = nullptr;
    if (optionsdone || arg[0] != '-' || arg[1] == '\0') {
      if (names == 2) return usageerror("too many files:", arg);
      (names++ == 0 ? s->in : s->out) = arg;
    } else if (std::strcmp(arg, "--") == 0) {
      optionsdone = true;
    } else if (std::strcmp(arg, "--help") == 0) {
      std::fputs(usage, stdout);
      return std::fflush(stdout) == 0 ? -1 : 1;
    } else if ((value = optionvalue(argc, argv, &i, "--map", &missing)) != nullptr || missing) {
      int16_t from = -1;
      int16_t to = -1;
      if (missing || !parsemap(value, &from, &to)) return usageerror("bad --map (channels 1..16 as A:B):", value);
      s->channelmap[from] = to;
    } else if ((value = optionvalue(argc, argv, &i, "--drop", &missing)) != nullptr || missing) {
      int16_t channel = missing ? -1 : parsechannel(value);
      if (channel < 0) return usageerror("bad --drop (a channel 1..16):", value);
      s->channelmap[channel] = -1;
    } else if ((value = optionvalue(argc, argv, &i, "--raw", &missing)) != nullptr || missing) {
      if (missing || !parseclasses(value, true, &s->options)) return usageerror("bad --raw classes:", value);
    } else {
      return usageerror("unknown option", arg);
    }
  }
  if (names < 2) return usageerror("an input and an output file are needed", nullptr);
  return 0;
}

// The same name, or another name of the same existing file (a hard link,
// "./name", a symbolic link). Standard input and output are never taken
// for a file of that name.
bool samefile(const char* in, const char* out) {
  if (std::strcmp(in, "-") == 0 || std::strcmp(out, "-") == 0) return false;
  if (std::strcmp(in, out) == 0) return true;
  struct stat a;
  struct stat b;
  return stat(in, &a) == 0 && stat(out, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int copy(const Settings& s) {
  if (samefile(s.in, s.out)) {
    std::fprintf(stderr, "smfcopy: cannot copy a file onto itself\n");
    return 1;
  }
  // A reader of standard output that goes away is a failed write, not a
  // signal that ends the program before the temporary file is removed.
  std::signal(SIGPIPE, SIG_IGN);
  InputFile input;
  if (!input.open(s.in)) return 1;
  CopyReader reader(input.name());
  reader.open(nullptr, input.file(), SmfStream::readwhole);
  // Every event after a long pause too, and system-exclusive messages as
  // they are, not as the built-in messages they resemble.
  reader.options_ = s.options | SmfReader::keeppauses | SmfReader::plainsysex;
  // Check the header before the output is created: nothing of a file that
  // is no MIDI file at all is worth an empty output.
  reader.quiet = true;
  int headerok = reader.readheader();
  reader.quiet = false;
  if (!headerok || reader.errors > 0) return 1;
  Output output(s.out);
  if (!output.create()) return 1;
  {
    CopyWriter writer(output.tempname(), output.name());
    if (writer.file() == nullptr) {
      reportproblem(output.name(), "error", (std::string("cannot create: ") + std::strerror(errno)).c_str());
      return 1;
    }
    for (int16_t c = 0; c < 16; ++c) {
      if (s.channelmap[c] < 0) reader.ignorechannel(c);
      else reader.mapchannel(c, s.channelmap[c]);
    }
    reader.setdest(&writer);
    int read = reader.readfile();
    reader.cleardest();
    writer.finish();
    if (!read || reader.errors > 0 || writer.errors > 0) return 1;
  }
  return output.commit() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  int status = parseargs(argc, argv, &settings);
  if (status != 0) return status < 0 ? 0 : status;
  return copy(settings);
}
