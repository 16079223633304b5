// smfcopy: copies a Standard MIDI File through the library's copier and
// writer, moving or dropping channels on the way.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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
    "Exit status: 0 after a complete copy, 1 after any failure, 2 for a usage error.\n";

// The output: library errors are printed with the file name and counted.
// A repeated text is counted but printed once, so that a full disk does
// not print one line per window.
class CopyWriter : public SmfWriter {
public:
  explicit CopyWriter(const char* name) : SmfWriter(name), name_(name) {}
  ~CopyWriter() override { finish(); }

  int errors = 0;

  void error(const char* text) override {
    ++errors;
    if (last_ != text) reportproblem(name_, "error", text);
    last_ = text;
  }
  void warning(const char* text) override { reportproblem(name_, "warning", text); }

private:
  const char* name_;
  std::string last_;
};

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
// "./name", a symbolic link). Standard input is never the output file.
bool samefile(const char* in, const char* out) {
  if (std::strcmp(in, "-") == 0) return false;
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
  InputFile input;
  if (!input.open(s.in)) return 1;
  CopyReader reader(input.name());
  reader.open(nullptr, input.file(), SmfStream::readwhole);
  reader.options_ = s.options;
  // Check the header before the output is created: nothing of a file that
  // is no MIDI file at all is worth an empty output.
  reader.quiet = true;
  int headerok = reader.readheader();
  reader.quiet = false;
  if (!headerok || reader.errors > 0) return 1;
  int status = 0;
  {
    CopyWriter writer(s.out);
    if (writer.file() == nullptr) {
      reportproblem(s.out, "error", (std::string("cannot create: ") + std::strerror(errno)).c_str());
      return 1;
    }
    for (int16_t c = 0; c < 16; ++c) {
      if (s.channelmap[c] < 0) reader.ignorechannel(c);
      else reader.mapchannel(c, s.channelmap[c]);
    }
    reader.setdest(&writer);
    int read = reader.readfile();
    reader.cleardest();
    // Completes the file also after a read error: the tracks begun are
    // ended and the header counts them.
    writer.finish();
    if (!read || reader.errors > 0 || writer.errors > 0) status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  int status = parseargs(argc, argv, &settings);
  if (status != 0) return status < 0 ? 0 : status;
  return copy(settings);
}
