// vexolan-encode: writes a Standard MIDI File as a sample-coded WAVE
// recording in the layout that vexolan reads, and says on standard error
// what went into it and what was left out.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <notaflux/sysex.h>

#include "encoder.h"

namespace {

const char usage[] =
    "usage: vexolan-encode [options] IN.mid OUT.wav\n"
    "Writes a Standard MIDI File as a sample-coded WAVE recording that vexolan reads.\n"
    "  --rate HZ          samples per second, 1000..384000 (default 44100; at 22050\n"
    "                     the recording's time runs in 384 ticks a quarter note\n"
    "                     instead of 768)\n"
    "  --bits 8|16        bits per sample (default 16)\n"
    "  --channels 1|2     mono or stereo (default 2; only stereo carries pan in the\n"
    "                     set-up block)\n"
    "  --strict           write nothing, and fail, when anything is left out\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "IN and OUT may be - for standard input and output. What the recording carries\n"
    "and what it leaves out is summed up on standard error.\n"
    "Exit status: 0 after a recording was written, 1 after any failure (--strict\n"
    "with something left out included), 2 for a usage error.\n";

const char program[] = "vexolan-encode";

struct Settings {
  RecordingFormat format;
  bool strict = false;
  const char* in = nullptr;
  const char* out = nullptr;
};

int usageerror(const char* what, const char* arg) {
  std::fprintf(stderr, "%s: %s%s%s\n", program, what, arg ? " " : "", arg ? arg : "");
  std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
  return 2;
}

// "--name VALUE" or "--name=VALUE" at argv[*i]; null when it is another
// option, *missing when the value is not there.
const char* optionvalue(int argc, char** argv, int* i, const char* name, bool* missing) {
  const char* arg = argv[*i];
  const size_t length = std::strlen(name);
  *missing = false;
  if (std::strncmp(arg, name, length) != 0) return nullptr;
  if (arg[length] == '=') return arg + length + 1;
  if (arg[length] != '\0') return nullptr;
  if (*i + 1 >= argc) {
    *missing = true;
    return nullptr;
  }
  *i += 1;
  return argv[*i];
}

// A decimal number low..high; -1 for anything else.
long number(const char* text, long low, long high) {
  if (text == nullptr || *text < '0' || *text > '9') return -1;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || errno != 0 || value < low || value > high) return -1;
  return value;
}

// 0 to go on, -1 after --help or --version, else the exit status.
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
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(usage, stdout);
      return std::fflush(stdout) == 0 ? -1 : 1;
    } else if (std::strcmp(arg, "--version") == 0) {
      std::printf("%s %s (%s)\n", program, VEXOLAN_ENCODE_VERSION, libversion());
      return std::fflush(stdout) == 0 ? -1 : 1;
    } else if (std::strcmp(arg, "--strict") == 0) {
      s->strict = true;
    } else if ((value = optionvalue(argc, argv, &i, "--rate", &missing)) != nullptr || missing) {
      if (missing) return usageerror("a value is needed after", arg);
      const long rate = number(value, 1000, 384000);
      if (rate < 0) return usageerror("bad --rate (1000..384000 samples a second):", value);
      s->format.rate = static_cast<uint32_t>(rate);
    } else if ((value = optionvalue(argc, argv, &i, "--bits", &missing)) != nullptr || missing) {
      if (missing) return usageerror("a value is needed after", arg);
      const long bits = number(value, 8, 16);
      if (bits != 8 && bits != 16) return usageerror("bad --bits (8 or 16):", value);
      s->format.bits = static_cast<int16_t>(bits);
    } else if ((value = optionvalue(argc, argv, &i, "--channels", &missing)) != nullptr || missing) {
      if (missing) return usageerror("a value is needed after", arg);
      const long channels = number(value, 1, 2);
      if (channels < 0) return usageerror("bad --channels (1 or 2):", value);
      s->format.channels = static_cast<int16_t>(channels);
    } else {
      return usageerror("unknown option", arg);
    }
  }
  if (names < 2) return usageerror("an input and an output file are needed", nullptr);
  return 0;
}

bool isstdio(const char* name) { return std::strcmp(name, "-") == 0; }
const char* shownname(const char* name) { return isstdio(name) ? "standard input" : name; }

void problem(const char* name, const char* text, int error = 0) {
  if (error != 0) std::fprintf(stderr, "%s: error: %s: %s\n", name, text, std::strerror(error));
  else std::fprintf(stderr, "%s: error: %s\n", name, text);
}

// The same existing file under two names (a link, "./name").
bool samefile(const char* in, const char* out) {
  if (isstdio(in) || isstdio(out)) return false;
  struct stat a;
  struct stat b;
  return stat(in, &a) == 0 && stat(out, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool copy(FILE* from, FILE* to) {
  char buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0)
    if (std::fwrite(buffer, 1, n, to) != n) return false;
  return !std::ferror(from);
}

// The input as a file that the library can seek in: standard input, and
// any other file that is no regular one (a pipe given by name), is copied
// to a temporary file first.
FILE* openinput(const char* name) {
  FILE* source = stdin;
  if (!isstdio(name)) {
    source = std::fopen(name, "rb");
    if (!source) {
      problem(name, "cannot open", errno);
      return nullptr;
    }
    struct stat st;
    if (fstat(fileno(source), &st) != 0 || S_ISREG(st.st_mode)) return source;
  }
  FILE* file = std::tmpfile();
  const bool copied = file && copy(source, file) && std::fflush(file) == 0;
  const int error = errno;
  if (source != stdin) std::fclose(source);
  if (!copied) {
    problem(shownname(name), file ? "cannot read" : "cannot make a temporary file", error);
    if (file) std::fclose(file);
    return nullptr;
  }
  std::rewind(file);
  return file;
}

std::string seconds(uint64_t micros) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03llu s", static_cast<unsigned long long>(micros / 1000000),
                static_cast<unsigned long long>(micros / 1000 % 1000));
  return text;
}

void summary(const char* name, const RecordingFormat& f, const EncodeResult& r) {
  const EncodeCounts& c = r.counts;
  std::fprintf(stderr, "%s: %s: carried: notes %u, controllers %u, programs %u, pitch bends %u; %s in %d frames\n",
               program, name, c.notes, c.controllers, c.programs, c.pitchbends, seconds(r.recordedmicros).c_str(),
               r.frames);
  std::string left;
  for (int i = 0; i < leftoutnamecount; i++) {
    const uint32_t n = c.*leftoutnames[i].count;
    if (n == 0) continue;
    if (!left.empty()) left += ", ";
    left += std::string(leftoutnames[i].name) + " " + std::to_string(n);
  }
  std::fprintf(stderr, "%s: %s: left out: %s\n", program, name, left.empty() ? "nothing" : left.c_str());
  if (r.full) {
    std::fprintf(stderr, "%s: %s: the recording is full at %s of %s\n", program, name,
                 seconds(r.recordedmicros).c_str(), seconds(r.sourcemicros).c_str());
  }
  const uint64_t recording = uint64_t{static_cast<uint32_t>(durationms(r.length, f.byterate()))} * 1000;
  std::fprintf(stderr, "%s: %s: recording: %u Hz, %d-bit, %s, %s, %ld bytes\n", program, name, f.rate, f.bits,
               f.mono() ? "mono" : "stereo", seconds(recording).c_str(), static_cast<long>(r.length));
}

// Writes the recording to OUT: through a temporary file in OUT's folder
// that takes OUT's name once it is complete, so that a failure leaves no
// partial OUT; straight into OUT when that is no regular file (a device, a
// pipe); through a temporary file copied out for standard output.
int writeoutput(MidiEncoder& encoder, const char* out) {
  if (isstdio(out)) {
    FILE* temp = std::tmpfile();
    if (!temp) {
      problem("standard output", "cannot make a temporary file", errno);
      return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    errno = 0;
    bool ok = encoder.write(temp);
    if (!ok) problem("standard output", "cannot write the temporary file", errno);
    std::rewind(temp);
    if (ok && (!copy(temp, stdout) || std::fflush(stdout) != 0)) {
      problem("standard output", "cannot write", errno);
      ok = false;
    }
    std::fclose(temp);
    return ok ? 0 : 1;
  }
  struct stat existing;
  if (stat(out, &existing) == 0 && !S_ISREG(existing.st_mode)) {
    FILE* file = std::fopen(out, "wb");
    if (!file) {
      problem(out, "cannot create", errno);
      return 1;
    }
    errno = 0;
    bool ok = encoder.write(file);
    if (std::fclose(file) != 0) ok = false;
    if (!ok) problem(out, "cannot write", errno);
    return ok ? 0 : 1;
  }
  std::string temp = std::string(out) + ".XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    problem(out, "cannot create", errno);
    return 1;
  }
  // as a file created by name would be: readable as the umask allows
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    problem(out, "cannot create", errno);
    close(fd);
    std::remove(temp.c_str());
    return 1;
  }
  errno = 0;
  bool ok = encoder.write(file);
  if (std::fclose(file) != 0) ok = false;
  if (!ok) {
    problem(out, "cannot write", errno);
  } else if (std::rename(temp.c_str(), out) != 0) {
    problem(out, "cannot create", errno);
    ok = false;
  }
  if (!ok) std::remove(temp.c_str());
  return ok ? 0 : 1;
}

int encode(const Settings& s) {
  if (samefile(s.in, s.out)) {
    std::fprintf(stderr, "%s: %s and %s are the same file\n", program, s.in, s.out);
    return 1;
  }
  FILE* input = openinput(s.in);
  if (!input) return 1;
  MidiEncoder encoder(s.format);
  const char* name = shownname(s.in);
  const bool read = encoder.read(input, name);
  std::fclose(input);
  if (!read) return 1;
  const EncodeResult& r = encoder.result();
  summary(name, s.format, r);
  if (s.strict && r.counts.leftout() > 0) {
    std::fprintf(stderr, "%s: %s: nothing written: %llu left out, and --strict\n", program, name,
                 static_cast<unsigned long long>(r.counts.leftout()));
    return 1;
  }
  return writeoutput(encoder, s.out);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  const int status = parseargs(argc, argv, &settings);
  if (status != 0) return status < 0 ? 0 : status;
  return encode(settings);
}
