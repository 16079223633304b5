// Command-line pieces shared by smfdump and smfcopy.
#ifndef NOTAFLUX_FRONTENDS_CLI_H
#define NOTAFLUX_FRONTENDS_CLI_H

#include <cstdint>
#include <cstdio>

// Adds the reader option bits named in a comma-separated list to *bits.
// With raw set the names are the raw delivery classes (note,
// polyaftertouch, control, program, aftertouch, pitchbend, system, all),
// otherwise the plain decoding classes (control, meta, sysex, all).
// Returns 0 and leaves *bits alone when a name is unknown or the list
// is empty.
int parseclasses(const char* list, bool raw, uint16_t* bits);

// A channel as users count them, "1".."16", to the library's 0..15;
// -1 for anything else.
int16_t parsechannel(const char* text);

// The value of an option given as "--name VALUE" or "--name=VALUE":
// argv[*i] is the option. Returns null, and leaves *i alone, when argv[*i]
// is not this option; *missing tells that the option came without value.
const char* optionvalue(int argc, char** argv, int* i, const char* name, bool* missing);

// Opens a file for reading; when it cannot be opened, says so as
// "NAME: error: cannot open: REASON" and returns null.
FILE* openinput(const char* name);

// A message about a file, as the library's are shown: "NAME: KIND: TEXT".
void reportproblem(const char* name, const char* kind, const char* text);

#endif
