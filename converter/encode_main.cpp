// vexolan-encode: writes a Standard MIDI File as a sample-coded WAVE
// recording in the layout that vexolan reads, and says on standard error
// what went into it and what was left out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "safeoutput.h"
#include "encoder.h"

namespace {

// Turns the command line into settings, has a MidiEncoder plan the whole recording in memory, and
// touches the output only after that. main passes the filled Settings to encode, which reads the
// input, prints the summary from the encoder's result, and then either stops under --strict or
// hands the same encoder to writeoutput. Functions that can fail print their own message or leave
// that to the helper they call, so an exit status is all that travels back up. Standard output is
// left to the recording, and the reports here go to standard error.
const char usage[] =
    "Usage: vexolan-encode [options] IN.mid OUT.wav\n"
    "Writes a Standard MIDI File as a sample-coded WAVE recording that vexolan reads.\n"
    "\n"
    "Options:\n"
    "  --rate HZ          samples per second, 1000..384000 (default 44100; at 22050\n"
    "                     the recording's time runs in 384 ticks a quarter note\n"
    "                     instead of 768)\n"
    "  --bits 8|16        bits per sample (default 16)\n"
    "  --channels 1|2     mono or stereo (default 2; only stereo carries pan in the\n"
    "                     set-up block)\n"
    "  --spread           put a note struck while three sound on its channel onto a\n"
    "                     free channel (one the file does not use, never channel 10)\n"
    "                     that begins as that channel does and follows its\n"
    "                     controllers, programs and pitch bends\n"
    "  --strict           write nothing, and fail, when anything is left out\n"
    "  -h, --help         show this text and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Every event falls at the tick of the recording nearest to its time by the\n"
    "file's tempo events: 651 microseconds (1302 at 22050). The tracks of formats\n"
    "0 and 1 play side by side, the sequences of format 2 one after another.\n"
    "A recording carries notes (three at a time on a channel), controllers,\n"
    "programs and pitch bends, in fewer than 65536 frames; what it cannot carry\n"
    "is counted in a summary on standard error.\n"
    "\n"
    "IN may be - for standard input, or a pipe or FIFO: what cannot be sought is\n"
    "first copied whole into a temporary file in $TMPDIR (or /tmp). The recording\n"
    "is written to a hidden temporary file beside OUT and renamed to OUT only when\n"
    "it is complete: after any failure OUT is as it was. OUT may be - for standard\n"
    "output (or a device or FIFO): the recording is sent once it is complete.\n"
    "\n"
    "Exit status: 0 after a recording was written, 1 after any failure (--strict\n"
    "with something left out included), 2 for a usage error.\n";

const char program[] = "vexolan-encode";
const char writeerror[] = "write error (maybe disk full)";

// Filled by parseargs and only read afterwards. in and out point into argv and own nothing; both
// are set whenever parseargs returns 0.
struct Settings {
  RecordingFormat format;
  bool strict = false;
  bool spread = false;
  const char* in = nullptr;
  const char* out = nullptr;
};

// Returns the usage exit status so that a caller can report and leave in one statement. A null arg
// drops the separating space as well, so the line ends cleanly after what.
int usageerror(const char* what, const char* arg) {
  std::fprintf(stderr, "%s: %s%s%s\n", program, what, arg ? " " : "", arg ? arg : "");
  std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
  return 2;
}

// A decimal number low..high; -1 for anything else.
long number(const char* text, long low, long high) {
  // strtol would skip leading blanks and take a sign, so the first character must be a digit: "
  // 8", "+8" and an empty string all give -1. That result is distinct from a value only while low
  // is not negative, as in every call here.
  if (text == nullptr || *text < '0' || *text > '9') return -1;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a stale value would make a
  // good number look bad.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // end stops at the first character that is no digit: "44100x" leaves it on the x and is refused.
  if (*end != '\0' || errno != 0 || value < low || value > high) return -1;
  return value;
}

// 0 to go on, -1 after --help or --version, else the exit status.
int parseargs(int argc, char** argv, Settings* s) {
  int names = 0;
  bool optionsdone = false;
  for (int i = 1; i < argc; ++i) {
    // Kept from before optionvalue is given &i, so the messages below still name the option itself
    // if the index moves.
    const char* arg = argv[i];
    bool missing = false;
    const char* value = nullptr;
    // A lone "-" counts as a file name, as does everything after "--", which is how a name
    // beginning with a dash can be given.
    if (optionsdone || arg[0] != '-' || arg[1] == '\0') {
      if (names == 2) return usageerror("too many files:", arg);
      (names++ == 0 ? s->in : s->out) = arg;
    } else if (std::strcmp(arg, "--") == 0) {
      optionsdone = true;
    } else if (int done = helporversion(arg, program, usage)) {
      return done;
    } else if (std::strcmp(arg, "--strict") == 0) {
      s->strict = true;
    } else if (std::strcmp(arg, "--spread") == 0) {
      s->spread = true;
    } else if ((value = optionvalue(argc, argv, &i, "--rate", &missing)) != nullptr || missing) {
      if (missing) return usageerror("a value is needed after", arg);
      const long rate = number(value, 1000, 384000);
      if (rate < 0) return usageerror("bad --rate (1000..384000 samples a second):", value);
      // A repeated option overrides the earlier one: --rate 22050 --rate 48000 leaves 48000.
      s->format.rate = static_cast<uint32_t>(rate);
    } else if ((value = optionvalue(argc, argv, &i, "--bits", &missing)) != nullptr || missing) {
      if (missing) return usageerror("a value is needed after", arg);
      const long bits = number(value, 8, 16);
      // The range alone would let 9 to 15 through; the -1 for anything outside it fails this test
      // too.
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

// Cuts to whole milliseconds and does not round: 1234567 gives "1.234 s".
std::string seconds(uint64_t micros) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%03llu s", static_cast<unsigned long long>(micros / 1000000),
                static_cast<unsigned long long>(micros / 1000 % 1000));
  return text;
}

// The channels taken for full ones, as "channel 1 to 11 12, channel 4 to
// 13" (channels 1..16).
std::string spreadchannels(const EncodeResult& r) {
  std::string list;
  for (int source = 0; source < 16; source++) {
    std::string taken;
    // Channels are 0..15 inside and 1..16 in print. With source(10) and source(11) both 0, the
    // pass for source 0 builds " 11 12" and the entry reads "channel 1 to 11 12".
    for (int ch = 0; ch < 16; ch++)
      if (r.spread.source(ch) == source) taken += " " + std::to_string(ch + 1);
    if (taken.empty()) continue;
    if (!list.empty()) list += ", ";
    list += "channel " + std::to_string(source + 1) + " to" + taken;
  }
  return list;
}

void summary(const char* name, const RecordingFormat& f, const EncodeResult& r, bool spread) {
  const EncodeCounts& c = r.counts;
  std::fprintf(stderr, "%s: %s: carried: notes %u, controllers %u, programs %u, pitch bends %u; %s in %d frames\n",
               program, name, c.notes, c.controllers, c.programs, c.pitchbends, seconds(r.recordedmicros).c_str(),
               r.frames);
  if (spread) {
    if (c.spreadnotes == 0) {
      std::fprintf(stderr, "%s: %s: spread: nothing\n", program, name);
    } else {
      // The spread notes are already part of the carried notes above: 10 notes with 3 of them
      // spread print as 10 and 3. The copies are extra events that the file does not hold, and are
      // not in the carried controllers, programs and bends.
      std::fprintf(stderr, "%s: %s: spread: notes %u onto free channels (%s), copied controllers, programs and pitch bends %u\n",
                   program, name, c.spreadnotes, spreadchannels(r).c_str(), c.copies);
    }
  }
  std::string left;
  for (int i = 0; i < leftoutnamecount; i++) {
    // Each table entry pairs a label with a pointer to a member of EncodeCounts. leftout() sums
    // the same table, so a non-zero count named here is also one that makes --strict fail.
    const uint32_t n = c.*leftoutnames[i].count;
    if (n == 0) continue;
    if (!left.empty()) left += ", ";
    left += std::string(leftoutnames[i].name) + " " + std::to_string(n);
  }
  std::fprintf(stderr, "%s: %s: left out: %s\n", program, name, left.empty() ? "nothing" : left.c_str());
  // Set when the planned events outgrew their list or the last of them did not fit; the two times
  // show how far the recording gets against the file's own length.
  if (r.full) {
    std::fprintf(stderr, "%s: %s: the recording is full at %s of %s\n", program, name,
                 seconds(r.recordedmicros).c_str(), seconds(r.sourcemicros).c_str());
  }
  // The length of what it carries, the length of the track vexolan makes
  // of it: a full recording's samples may run on past its last frame.
  std::fprintf(stderr, "%s: %s: recording: %u Hz, %d-bit, %s, %s, %ld bytes\n", program, name, f.rate, f.bits,
               f.mono() ? "mono" : "stereo", seconds(r.recordedmicros).c_str(), static_cast<long>(r.length));
}

// Writes the recording where OUT says, through a temporary file that takes
// OUT's name (or is sent to it) only once complete. Not synced before the
// rename: a recording runs to hundreds of megabytes, and waiting for the
// disk would cost more than the encoding.
int writeoutput(MidiEncoder& encoder, const char* out) {
  SafeOutput output(out, "vexolan-encode", false);
  if (!output.create()) return 1;
  // Codes the planned events anew, up to the cut that read() settled, so this must follow a
  // successful read() on the same encoder.
  if (!encoder.write(output.file())) {
    output.fail(writeerror);
    return 1;
  }
  return output.commit() ? 0 : 1;
}

int encode(const Settings& s) {
  // Comes before any file is opened here, so a clash of names ends the run with nothing read or
  // created.
  if (outputisinput(program, s.in, s.out)) return 1;
  InputFile input;
  if (!input.open(s.in)) return 1;
  MidiEncoder encoder(s.format);
  // Must be set before read(), which looks at it to decide whether to scan for free channels
  // first; setting it later would change nothing in the plan.
  encoder.spread = s.spread;
  // A false return has already printed at least one error line under the input's name, so none is
  // added.
  if (!encoder.read(input.file(), input.name())) return 1;
  const EncodeResult& r = encoder.result();
  summary(input.name(), s.format, r, s.spread);
  // Checked after the summary, so that the user sees what was left out, and before writeoutput, so
  // that no output file has been started.
  if (s.strict && r.counts.leftout() > 0) {
    std::fprintf(stderr, "%s: %s: nothing written: %llu left out, and --strict\n", program, input.name(),
                 static_cast<unsigned long long>(r.counts.leftout()));
    return 1;
  }
  return writeoutput(encoder, s.out);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  const int status = parseargs(argc, argv, &settings);
  // -1 means that --help or --version has done its work, which is a success to the shell; a usage
  // error passes through as 2.
  if (status != 0) return status < 0 ? 0 : status;
  return encode(settings);
}
