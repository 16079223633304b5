// Command-line pieces shared by smfdump and smfcopy.
#ifndef NOTAFLUX_FRONTENDS_CLI_H
#define NOTAFLUX_FRONTENDS_CLI_H

#include <cstddef>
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

// Opens a file for reading; when it cannot be opened, or is a directory,
// says so as "NAME: error: cannot open: REASON" and returns null.
FILE* openinput(const char* name);

// An input for the library's reader, which seeks (to find a file's length
// and to go back to a track): a regular file is read where it lies, while
// "-" (standard input) and a named file that cannot be sought (a FIFO, a
// character device, /dev/stdin on a pipe) are first copied whole, in
// constant memory, into an anonymous temporary file in $TMPDIR (or /tmp)
// and read from there. Opening a FIFO that no program writes to waits for
// one, as cat does. A directory is refused.
class InputFile {
public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Says what went wrong as "NAME: error: cannot open: REASON" (or cannot
  // read, or no room for the temporary copy) and returns false when the
  // input cannot be had.
  bool open(const char* name);
  // The stream to read, positioned at its start; null before a
  // successful open.
  FILE* file() const { return file_; }
  // The name for messages: "stdin" for "-", else the name as given.
  const char* name() const { return shown_; }

private:
  FILE* file_ = nullptr;
  bool own_ = false;
  const char* shown_ = "";
};

// The temporary folder: $TMPDIR when set and not empty, else /tmp.
const char* tempfolder();

// A temporary file of no name (made in tempfolder() and unlinked at once),
// open for reading and writing; -1 with errno set when none can be made.
int anonymoustempfile();

// Writes the n bytes at data to the descriptor, again and again until all
// are written; false with errno set on failure.
bool writeall(int fd, const void* data, size_t n);

// Copies what is left to read from the descriptor in to the descriptor out,
// a block at a time; false on failure, with *readfailed telling which side
// failed and *error its errno.
bool copydata(int in, int out, bool* readfailed, int* error);

// Prints "PROGRAM (notaflux) X.Y", X.Y the number of the library's version
// text, on standard output, for --version; returns the exit status (1 when
// the line could not be written).
int printversion(const char* program);

// The options every program answers the same: -h and --help print usage,
// --version the version. 0 when arg is neither; otherwise -1 once printed
// (the program ends with status 0) or 1 when standard output failed.
int helporversion(const char* arg, const char* program, const char* usage);

// A message about a file, as the library's are shown: "NAME: KIND: TEXT".
void reportproblem(const char* name, const char* kind, const char* text);

#endif
