// Where the file a front end makes goes (smfcopy, smfbuild, smfroll,
// vexolan-encode). The program writes a temporary file, and commit() puts
// the complete file in place: renamed over OUT when OUT is a
// regular file or new, so that OUT never holds a part of a file, or sent
// out when OUT is "-" (standard output), a device or a FIFO, which cannot
// be sought for the lengths that the writer fills in at the end. Until
// then, and after any failure, OUT is as it was and the temporary file is
// removed, also when a signal ends the program.
//
// A replaced file keeps its mode but for the set-user-ID and set-group-ID
// bits, which were given to the old content, as cp and install drop them.
// A symbolic link is written through to the file it names, and refused
// when that file does not exist: such a link may point anywhere, and a
// careful user names the file meant. A device or a FIFO is opened only in
// commit(), once the file is complete: opening a FIFO waits for a program
// that reads it, which must not hold up the reading of the input. After a
// failure, a reader waiting on the FIFO is let go with an empty stream.
#ifndef NOTAFLUX_FRONTENDS_SAFEOUTPUT_H
#define NOTAFLUX_FRONTENDS_SAFEOUTPUT_H

#include <cstdio>
#include <string>

// Says "PROGRAM: IN and OUT are the same file" and returns true when OUT
// would replace the input: the same name given twice, or another name of
// the same existing regular file (a hard link, "./name", the absolute
// path, a symbolic link), or "-" when standard input is that file. A
// program checks this before it reads anything.
bool outputisinput(const char* program, const char* in, const char* out);

class SafeOutput {
public:
  // program: the name of the temporary file when OUT is no file to put
  // it beside. With sync the file is on the disk before it takes OUT's
  // name, so that a crash leaves the old file or the whole new one; a
  // program whose files run to hundreds of megabytes may do without.
  SafeOutput(const char* name, const char* program, bool sync = true);
  ~SafeOutput() { discard(); }
  SafeOutput(const SafeOutput&) = delete;
  SafeOutput& operator=(const SafeOutput&) = delete;

  // Makes the temporary file; says why not ("OUT: error: ...") and returns
  // false when it cannot be made or OUT cannot be written.
  bool create();
  // The temporary file, open for reading and writing, for the writer; its
  // name and descriptor, for a writer that opens it again by name and for
  // reading it back.
  FILE* file() const { return file_; }
  const char* path() const { return temp_.c_str(); }
  int fd() const { return file_ != nullptr ? fileno(file_) : -1; }
  // The name for messages: "stdout" for "-".
  const char* name() const { return shown_; }
  // Once the writer has finished, for a program with work left before
  // commit (smfcopy reads the copy back): starts the sync's writing to the
  // disk without waiting for it, so that the sync in commit has less left
  // to wait for. The sync itself is not changed.
  void startsync();
  // Once the writer has finished: puts the file in place, or says why not
  // (but for a reader that went away: a broken pipe is quiet).
  bool commit();
  // Says "OUT: error: TEXT" and returns false.
  bool fail(const std::string& text);

private:
  bool failerrno(const std::string& what, int error);
  bool faillink(int error);
  void discard();

  const char* name_;
  const char* program_;
  const char* shown_;
  bool sync_;
  std::string target_;  // the file renamed over, or the device or FIFO
  std::string temp_;
  FILE* file_ = nullptr;
  int streamfd_ = -1;   // where the file is sent, once open
  bool named_ = false;  // sent to target_, opened in commit()
  bool fifo_ = false;   // target_ is a FIFO
};

#endif
