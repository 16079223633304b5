// smfroll: a piano roll of a Standard MIDI File, as SVG written here, as
// PNG through rsvg-convert, or as an HTML page with hover and zoom.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <notaflux/smftrackcount.h>

#include "cli.h"
#include "safeoutput.h"
#include "smfroll_draw.h"
#include "smfroll_model.h"

// Makes one picture from one command line. parseargs fills a Settings; roll then reads the MIDI
// file through a RollReader into a NoteStore and a RollFacts, and drawsvg turns the two into SVG
// text. That text goes out as it is, inside an HTML page, or through a child process that makes
// PNG of it. The output is created only after the input was read and the drawing made, and commit
// comes only after the writing succeeded. Exit statuses travel up as plain return values, 2 for
// usage errors and 1 for a failed roll.
extern char** environ;

namespace {

// 4800 columns: a plot of 2400 pixels at half a pixel each.
const int mostcolumns = 4800;

// Several figures here repeat the code: the default size in Settings, the limits in parsesize, the
// 20000 notes given to NoteStore, the 90 pixels in drawsvg. A change of one needs a change of the
// other.
const char usage[] =
    "Usage: smfroll [OPTION]... FILE [-o OUT.svg|OUT.png|OUT.html]\n"
    "Draws a piano roll of a Standard MIDI File: the notes as the library pairs\n"
    "them, time in seconds from the tempo map along, keys up with octave lines and\n"
    "note names, a colour a channel with its programs in the legend, the drums as\n"
    "short marks on a lane of their own, bar lines from the time signatures, and\n"
    "the track names. The sequences of a format 2 file follow one another, each\n"
    "with its own tempo and bars. FILE may be - for standard input.\n"
    "\n"
    "  -o, --output OUT   the picture; its kind by its name's end: .svg, .png (made\n"
    "                     by rsvg-convert, Debian package librsvg2-bin) or .html (a\n"
    "                     page with each note told on hover, and zoom in time); a\n"
    "                     name of no extension is SVG, one of another needs\n"
    "                     --format; - or none: SVG on standard output\n"
    "  --format KIND      svg, png or html, whatever OUT is called\n"
    "  --from SECONDS     the start of the time shown (default 0)\n"
    "  --to SECONDS       its end (default the end of the file)\n"
    "  --track N          only the notes of track N (1, 2, ... up to the tracks\n"
    "                     the file holds)\n"
    "  --channel C        only the notes of channel C (1..16)\n"
    "  --size WxH         the picture's size in pixels, 200x150 to 20000x20000\n"
    "                     (default 1200x720)\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "\n"
    "Numbers are decimal digits: SECONDS as 12 or 1.5, up to 1000000000. The time\n"
    "axis has a label every 90 pixels or more, however long the time shown.\n"
    "\n"
    "Up to 20000 notes are drawn one by one; beyond, the notes of each key are\n"
    "merged where they meet within a pixel (within a 2400th of the width on a\n"
    "wider picture), so that the picture of an hour stays small, and the file is\n"
    "read in memory that grows neither with it nor with the picture's size.\n"
    "\n"
    "Exit status: 0 when the picture was made of the whole file, 1 when the file\n"
    "could not be read whole or the picture not written, 2 for a usage error\n"
    "(also a track the file does not hold).\n";

enum class Kind { svg, png, html };

struct Settings {
  const char* in = nullptr;
  const char* out = "-";
  Kind kind = Kind::svg;
  // Set by --format, which makes parseargs leave the name alone: -o roll.tmp --format png is
  // accepted.
  bool kindgiven = false;
  Selection sel;
  int width = 1200;
  int height = 720;
};

int usageerror(const std::string& what) {
  std::fprintf(stderr, "smfroll: %s\n", what.c_str());
  std::fprintf(stderr, "Try 'smfroll --help' for more information.\n");
  return 2;
}

// The kind a file name asks for by its end: .svg, .png, .html or .htm
// (any case). A name with no extension (or "-") is SVG; false when the
// extension names no kind written here.
bool kindofname(const char* name, Kind* kind) {
  // Only what follows the last slash counts, so that the point in my.dir/roll is not taken for an
  // extension.
  const char* base = std::strrchr(name, '/');
  base = base ? base + 1 : name;
  const char* dot = std::strrchr(base, '.');
  // A point that opens the name begins no extension: .png alone gives SVG.
  if (dot == nullptr || dot == base) {
    *kind = Kind::svg;
    return true;
  }
  std::string ext;
  // tolower is defined only for EOF and the values of unsigned char; a byte of 0x80 or more may be
  // negative as a plain char, hence the inner cast.
  for (const char* c = dot + 1; *c; ++c) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  if (ext == "svg") *kind = Kind::svg;
  else if (ext == "png") *kind = Kind::png;
  else if (ext == "html" || ext == "htm") *kind = Kind::html;
  else return false;
  return true;
}

// A whole number of up to `digits` decimal digits and nothing else: no
// sign, no blank, no hexadecimal.
bool parsedigits(const char* text, size_t digits, long* value) {
  size_t n = 0;
  while (text[n] >= '0' && text[n] <= '9') ++n;
  // The limit on digits comes before strtol, so the number cannot overflow: with 5 digits it is at
  // most 99999. Leading zeros count as digits, so 000012 is refused.
  if (n == 0 || n > digits || text[n] != '\0') return false;
  *value = std::strtol(text, nullptr, 10);
  return true;
}

// Seconds, as 12 or 1.5 (decimal digits, a point and digits), to
// microseconds; up to 10^9 s.
bool parseseconds(const char* text, uint64_t* micros) {
  size_t n = 0;
  // Counts the digits on both sides of the point: 5. and .5 pass, a lone point does not.
  size_t digits = 0;
  while (text[n] >= '0' && text[n] <= '9') ++n, ++digits;
  if (text[n] == '.') {
    ++n;
    while (text[n] >= '0' && text[n] <= '9') ++n, ++digits;
  }
  if (digits == 0 || text[n] != '\0') return false;
  double s = std::strtod(text, nullptr);
  // Tested before the conversion to an integer: 10^9 s is 10^15 microseconds, well within 64 bits.
  // 1.5 becomes 1500000.
  if (s > 1e9) return false;
  *micros = static_cast<uint64_t>(std::llround(s * 1e6));
  return true;
}

bool parsesize(const char* text, int* w, int* h) {
  const char* x = std::strpbrk(text, "xX");
  if (x == nullptr) return false;
  // parsedigits wants its digits ended by a zero byte, so the part before the x is copied:
  // 1200x720 gives 1200 here and 720 from x + 1.
  std::string width(text, x);
  long a = 0;
  long b = 0;
  if (!parsedigits(width.c_str(), 5, &a) || !parsedigits(x + 1, 5, &b)) return false;
  if (a < 200 || a > 20000 || b < 150 || b > 20000) return false;
  *w = static_cast<int>(a);
  *h = static_cast<int>(b);
  return true;
}

// 0 to go on, -1 after --help or --version, else the exit status.
int parseargs(int argc, char** argv, Settings* s) {
  bool optionsdone = false;
  bool fromgiven = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Set when the option stands there without its value. optionvalue then gives null, just as for
    // an option that is not its own, so the branches below test both.
    bool missing = false;
    const char* value = nullptr;
    // A lone - comes in here as a file name, and so does what follows --, even when it begins with
    // a minus.
    if (optionsdone || arg[0] != '-' || arg[1] == '\0') {
      if (s->in != nullptr) return usageerror(std::string("more than one file: ") + arg);
      s->in = arg;
    } else if (std::strcmp(arg, "--") == 0) {
      optionsdone = true;
    } else if (int done = helporversion(arg, "smfroll", usage)) {
      return done;
    } else if (std::strcmp(arg, "-o") == 0) {
      if (i + 1 >= argc) return usageerror("-o needs a file");
      s->out = argv[++i];
    } else if ((value = optionvalue(argc, argv, &i, "--output", &missing)) != nullptr || missing) {
      if (missing) return usageerror("--output needs a file");
      s->out = value;
    } else if ((value = optionvalue(argc, argv, &i, "--format", &missing)) != nullptr || missing) {
      std::string v = missing ? "" : value;
      if (v == "svg") s->kind = Kind::svg;
      else if (v == "png") s->kind = Kind::png;
      else if (v == "html") s->kind = Kind::html;
      else return usageerror("bad --format (svg, png or html): " + v);
      s->kindgiven = true;
    } else if ((value = optionvalue(argc, argv, &i, "--from", &missing)) != nullptr || missing) {
      // missing is tested first, as value is null then and parseseconds would read through it.
      if (missing || !parseseconds(value, &s->sel.from)) return usageerror(std::string("bad --from (seconds): ") + (value ? value : ""));
      // Kept only for the wording of the error after the loop, which names --from only if the user
      // did.
      fromgiven = true;
    } else if ((value = optionvalue(argc, argv, &i, "--to", &missing)) != nullptr || missing) {
      if (missing || !parseseconds(value, &s->sel.to)) return usageerror(std::string("bad --to (seconds): ") + (value ? value : ""));
      s->sel.hasto = true;
    } else if ((value = optionvalue(argc, argv, &i, "--track", &missing)) != nullptr || missing) {
      long n = 0;
      // 32767 is the largest int16_t, so the cast below keeps the number. Whether the file holds
      // such a track is known only in roll, after the reading.
      if (missing || !parsedigits(value, 5, &n) || n < 1 || n > 32767)
        return usageerror(std::string("bad --track (1, 2, ...): ") + (value ? value : ""));
      s->sel.track = static_cast<int16_t>(n);
    } else if ((value = optionvalue(argc, argv, &i, "--channel", &missing)) != nullptr || missing) {
      s->sel.channel = missing ? -1 : parsechannel(value);
      if (s->sel.channel < 0) return usageerror(std::string("bad --channel (1..16): ") + (value ? value : ""));
    } else if ((value = optionvalue(argc, argv, &i, "--size", &missing)) != nullptr || missing) {
      if (missing || !parsesize(value, &s->width, &s->height))
        return usageerror(std::string("bad --size (WxH, 200x150 to 20000x20000): ") + (value ? value : ""));
    } else {
      return usageerror(std::string("unknown option ") + arg);
    }
  }
  if (s->in == nullptr) return usageerror("no file given");
  // Compared after the loop, as the two options may come in either order. Equal times are refused
  // as well.
  if (s->sel.hasto && s->sel.to <= s->sel.from)
    return usageerror(fromgiven ? "--to must be after --from" : "--to must be after 0");
  // Asked last, so that the order of -o and --format does not matter and the last name given
  // counts.
  if (!s->kindgiven && !kindofname(s->out, &s->kind))
    return usageerror(std::string("cannot tell the kind of picture by the name ") + s->out +
                      " (.svg, .png or .html): give --format");
  return 0;
}

// rsvg-convert turns the SVG (from the descriptor svg) into PNG on the
// descriptor png.
bool topng(int svg, int png, SafeOutput& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child shares the file offsets of both descriptors, so before this call svg must stand at
  // its start and png have nothing waiting in a stdio buffer; roll sees to both.
  posix_spawn_file_actions_adddup2(&actions, svg, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, png, STDOUT_FILENO);
  char program[] = "rsvg-convert";
  char format[] = "--format=png";
  char* argv[] = {program, format, nullptr};
  pid_t pid = 0;
  // posix_spawnp looks the program up along PATH and returns its error number instead of setting
  // errno.
  int error = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    return out.fail(std::string("cannot make PNG: rsvg-convert (Debian package librsvg2-bin) cannot be run: ") +
                    std::strerror(error));
  }
  int status = 0;
  // A signal may interrupt the wait; it is then taken up again to collect the child's status.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return out.fail(std::string("cannot make PNG: ") + std::strerror(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // exit status 127: the shell's word for a program that is not there
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
      return out.fail("cannot make PNG: rsvg-convert (Debian package librsvg2-bin) is not installed");
    return out.fail("cannot make PNG: rsvg-convert failed");
  }
  return true;
}

bool writetext(FILE* f, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

int roll(const Settings& s) {
  // Writing to a pipe whose reader has gone then fails with EPIPE, which can be reported, instead
  // of ending the process by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  if (outputisinput("smfroll", s.in, s.out)) return 1;
  InputFile input;
  if (!input.open(s.in)) return 1;
  DrawOptions o;
  o.width = s.width;
  o.height = s.height;
  o.interactive = s.kind == Kind::html;
  // columns of the merged grid: twice the pixels of the plot, up to those
  // of a plot 2400 pixels wide, so that the grid's memory (two counts a
  // column for each key of each channel that sounds) stays the same for
  // any larger picture
  int columns = std::min((s.width + 1) / 2 * 4, mostcolumns);
  // The default width of 1200 gives 1201 / 2 * 4 = 2400 columns; from 2399 pixels on it stays at
  // 4800.
  NoteStore store(s.sel, 20000, columns);
  RollFacts facts;
  facts.name = input.name();
  // A roll of a file whose header's track count leaves tracks unread (or
  // names more than there are) would not be the file's: no picture.
  SmfTrackCount count = checktrackcount(input.file(), SmfStream::readwindow);
  if (!count.agrees()) reportproblem(input.name(), "warning", count.problem.c_str());
  RollReader reader(input.name(), &store, &facts);
  // read stands first, so the file is read even when the count is already known to disagree;
  // either failure means no picture.
  if (!reader.read(input.file()) || !count.agrees()) return 1;
  if (s.sel.track > facts.tracksread) {
    return usageerror("no track " + std::to_string(s.sel.track) + ": " + facts.name + " has " +
                      std::to_string(facts.tracksread) + (facts.tracksread == 1 ? " track" : " tracks"));
  }
  std::string svg = drawsvg(facts, store, s.sel, o);
  SafeOutput out(s.out, "smfroll");
  if (!out.create()) return 1;
  bool ok = true;
  if (s.kind == Kind::png) {
    // With a temporary file instead of a pipe the whole SVG is in place before the child starts,
    // and nothing has to feed it during the wait.
    int svgfd = anonymoustempfile();
    if (svgfd < 0) {
      ok = out.fail(std::string("cannot create a temporary file in ") + tempfolder() + ": " + std::strerror(errno));
    } else {
      ok = ::writeall(svgfd, svg.data(), svg.size()) && lseek(svgfd, 0, SEEK_SET) == 0;
      if (!ok) out.fail(std::string("cannot write a temporary file in ") + tempfolder() + ": " + std::strerror(errno));
      // Flushed first, so that nothing buffered on this side lands in the file after the PNG the
      // child writes through the same descriptor.
      ok = ok && std::fflush(out.file()) == 0 && topng(svgfd, fileno(out.file()), out);
      close(svgfd);
    }
  } else {
    std::string name = facts.name;
    ok = writetext(out.file(), s.kind == Kind::html ? htmlpage(name, svg) : svg);
    if (!ok) out.fail("write error (maybe disk full)");
  }
  if (ok) ok = out.commit();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  int status = parseargs(argc, argv, &settings);
  if (status != 0) return status < 0 ? 0 : status;
  return roll(settings);
}
