// smfbuild: writes a Standard MIDI File from the JSON Lines that smfdump
// --json lists (or, with --csv, from midicsv's CSV), through the library's
// writer, so that a listing edited with any tool becomes a file again.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli.h"
#include "safeoutput.h"
#include "smfbuild_builder.h"

namespace {

// Turns the command line into a Settings and runs a single build from it. parseargs fills the
// Settings and its result tells main whether to go on; build then opens the input, has SafeOutput
// make a temporary file and hands both streams to buildfile, which reads the records and writes
// the MIDI data. Each step runs only if the one before succeeded, so OUT is touched by commit
// alone, after the input has been read to its end and the writer has finished. Errors are told
// where they arise, and what travels back up is just a bool or an exit status.
const char usage[] =
    "Usage: smfbuild [IN.jsonl|-] OUT.mid|-\n"
    "       smfbuild --csv [IN.csv|-] OUT.mid|-\n"
    "Writes a Standard MIDI File from the JSON Lines that smfdump --json lists, so\n"
    "that a listing edited with any tool becomes a file again:\n"
    "  smfdump --json in.mid |\n"
    "    jq 'select((.event != \"noteon\" and .event != \"noteoff\") or .channel != 9)' |\n"
    "    smfbuild - out.mid\n"
    "drops the drum notes. IN is standard input when it is - or left out; OUT may be\n"
    "- for standard output.\n"
    "\n"
    "  --partial          build a listing that smfdump ended with an error line (a\n"
    "                     file it could not read to its end) up to that line, with\n"
    "                     a warning, instead of refusing it\n"
    "  --csv              read midicsv's CSV (midicsv(5)) as csvmidi does, not JSON\n"
    "                     Lines (see below)\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "\n"
    "Any listing of smfdump --json will do, with --raw, --plain or --merged, and an\n"
    "object may span lines as jq prints it. Each event goes to its \"track\" at its\n"
    "\"tick\", in the order given for equal ticks; \"ms\", \"length\", \"name\" and unknown\n"
    "members are not read; nor are \"warning\" lines (smfdump --warnings). A track\n"
    "ends with its end-of-track event or, where the listing has none, at the tick of\n"
    "its \"endtrack\" line or of its last event.\n"
    "\n"
    "The file holds the events listed in the writer's encoding: status bytes left out\n"
    "for repeated note-on and note-off statuses only, a note-off of velocity 0 as\n"
    "90 nn 00 after a note-on status and as 80 nn 00 otherwise, unless its line says\n"
    "\"form\":\"noteon\" (then 90 nn 00; --raw note keeps every note's form), delta\n"
    "times and lengths in their fewest bytes, system exclusive after F0 with its\n"
    "length, a 6-byte header and nothing the listing does not show. So a file that\n"
    "the writer's event operations made from values in range comes back byte for\n"
    "byte from any listing.\n"
    "\n"
    "Bad input is refused with the line it is on: what is not JSON, an unknown event,\n"
    "a member missing or out of range, ticks that go back within a track, and what\n"
    "no well-formed file holds: a data byte above 127, an event after its track's\n"
    "end, format 0 with other than one track, division 0, a SMPTE division of other\n"
    "than 24, 25, 29 or 30 frames a second; and an \"error\" line, with which\n"
    "smfdump ends the listing of a file it could not read to its end (see\n"
    "--partial). A UTF-8 byte-order mark before the first line is skipped. A\n"
    "listing without a header line is of format 1 at 480 ticks a quarter note, with\n"
    "the tracks its lines name. The file is written to a hidden temporary file\n"
    "beside OUT and renamed to OUT when it is complete: after a failure OUT is as it\n"
    "was.\n"
    "\n"
    "With --csv, each record of the CSV is the event of the listing it stands for,\n"
    "written and refused as above. Record types are read in any case; lines that\n"
    "begin with # or ; and blank lines are passed over; a text is in quotes, with \"\"\n"
    "for a quote, \\\\ for a backslash and \\ and one to three octal digits for a byte,\n"
    "or without quotes as it stands. Where csvmidi writes a file after an error,\n"
    "smfbuild refuses the line: a value out of range, a Length that is not the\n"
    "number of bytes given, another backslash escape, a record after End_of_file.\n"
    "Without a Header record the file is of format 1 at 480 ticks. \"Unknown_event,\n"
    "F8x\", as smfdump --csv writes a one-byte system message, is that message; a\n"
    "system-exclusive message or packet that its bytes do not close gets its F7.\n"
    "\n"
    "Exit status: 0 when the file was written, 1 for bad input or a failed write, 2\n"
    "for a usage error.\n";

// The two names point into argv or at a string literal and are not owned. Both are null until
// parseargs returns 0, so build must not run after any other result.
struct Settings {
  const char* in = nullptr;
  const char* out = nullptr;
  bool partial = false;
  bool csv = false;
};

// Returns the exit status for a usage error, so that parseargs can pass it straight on. A null arg
// drops the blank before it too.
int usageerror(const char* what, const char* arg) {
  std::fprintf(stderr, "smfbuild: %s%s%s\n", what, arg ? " " : "", arg ? arg : "");
  std::fprintf(stderr, "Try 'smfbuild --help' for more information.\n");
  return 2;
}

// 0 to go on, -1 after --help or --version, else the exit status.
int parseargs(int argc, char** argv, Settings* s) {
  std::vector<const char*> names;
  bool optionsdone = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // A lone "-" has nothing after its dash and so counts as a file name, as does an empty
    // argument. After "--" everything is a name: "smfbuild -- -x.mid" writes to -x.mid.
    if (optionsdone || arg[0] != '-' || arg[1] == '\0') {
      names.push_back(arg);
    } else if (std::strcmp(arg, "--") == 0) {
      optionsdone = true;
    } else if (int done = helporversion(arg, "smfbuild", usage)) {
      // Ends the parsing at once, so arguments after this one are not checked.
      return done;
    } else if (std::strcmp(arg, "--partial") == 0) {
      s->partial = true;
    } else if (std::strcmp(arg, "--csv") == 0) {
      s->csv = true;
    } else {
      return usageerror("unknown option", arg);
    }
  }
  // The names are counted only after the loop, because options may stand before, between or after
  // them.
  if (names.empty()) return usageerror("no output file given", nullptr);
  if (names.size() > 2) return usageerror("too many files:", names[2]);
  s->out = names.back();
  // With a single name, that name is OUT: "smfbuild out.mid" reads standard input, while "smfbuild
  // a.jsonl out.mid" reads a.jsonl.
  s->in = names.size() == 2 ? names[0] : "-";
  return 0;
}

int build(const Settings& s) {
  // Must come before create and commit, since a commit would otherwise replace the listing being
  // read.
  if (outputisinput("smfbuild", s.in, s.out)) return 1;
  bool fromstdin = std::strcmp(s.in, "-") == 0;
  FILE* in = fromstdin ? stdin : openinput(s.in);
  if (in == nullptr) return 1;
  // From here on every way out runs the destructor, which discards what was not committed.
  SafeOutput out(s.out, "smfbuild");
  bool ok = out.create();
  if (ok) {
    BuildSettings settings;
    settings.partial = s.partial;
    settings.csv = s.csv;
    BuildResult built = buildfile(in, out.file(), settings);
    // When this is false the builder has already named the bad line, so nothing more is printed
    // here.
    ok = built.ok;
    // Write errors are only collected during the build. fail prints the first one and returns
    // false, which keeps commit from running.
    if (ok && !built.writeerror.empty()) ok = out.fail(built.writeerror);
  }
  if (ok) ok = out.commit();
  // Reached after failures as well, so an opened input is closed on each path; standard input is
  // left alone.
  if (!fromstdin) std::fclose(in);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // With the signal ignored, writing to a pipe whose reader has gone fails with an error instead
  // of ending the process, so the build can clean up and return 1.
  std::signal(SIGPIPE, SIG_IGN);
  Settings settings;
  int status = parseargs(argc, argv, &settings);
  // The -1 for --help or --version becomes exit status 0; a usage error's 2 goes out unchanged.
  if (status != 0) return status < 0 ? 0 : status;
  return build(settings);
}
