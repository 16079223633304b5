// smfbuild's work: a Standard MIDI File written from the JSON Lines that
// smfdump --json lists, or from midicsv's CSV, through the library's
// writer. The program around it opens the files; the fuzz target feeds it
// from memory.
#ifndef NOTAFLUX_FRONTENDS_SMFBUILD_BUILDER_H
#define NOTAFLUX_FRONTENDS_SMFBUILD_BUILDER_H

#include <cstdio>
#include <string>

struct BuildSettings {
  // A listing that smfdump ended with an error line is built up to it
  // (with a warning) instead of refused.
  bool partial = false;
  // The input is midicsv's CSV (as csvmidi reads it), not JSON Lines.
  bool csv = false;
  // Where the lines "smfbuild: LINE N: ..." go.
  FILE* messages = stderr;
};

struct BuildResult {
  bool ok = false;         // every line of the listing taken
  std::string writeerror;  // the writer's first error, when it had one: the file is not whole
};

// Reads the listing from in and writes the file into out (an open file
// that can be sought, written from position 0). A refused line has been
// reported when ok is false; a write error is left to the caller.
BuildResult buildfile(FILE* in, FILE* out, const BuildSettings& settings);

#endif
