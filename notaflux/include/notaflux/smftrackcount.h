// SmfTrackCount: the track count that a file's header states, held against
// the track chunks that follow the header chunk. A reader reads tracks
// 1..ntracks_, ntracks_ being the header's 16 bits taken as signed: a count
// above 32767 reads no track at all, a count of 0 none either, a count below
// the file's tracks leaves the rest unread, and one above them ends in a
// failed read. checktrackcount() says which, in one text for every program.
#ifndef NOTAFLUX_SMFTRACKCOUNT_H
#define NOTAFLUX_SMFTRACKCOUNT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "smfstream.h"

namespace notaflux {

struct SmfTrackCount {
  bool headerread = false;  // a header chunk was found and read as the reader reads it
  uint16_t stated = 0;      // the header's count, its 16 bits unsigned
  int32_t found = 0;        // "MTrk" chunks in the chain of chunks after the header chunk
  int32_t others = 0;       // chunks of other types in that chain
  bool wholechain = false;  // that chain ends exactly at the end of the file
  // Empty when the count and the file agree; otherwise what a reader of
  // the file does not read, as a warning's text.
  std::string problem;

  bool agrees() const { return problem.empty(); }
};

// Reads the header of file (from its beginning) as a reader opened with
// mode finds it, then walks the chunk heads behind it, each where the
// previous chunk's length says it ends, up to the end of the file, fewer
// than 8 bytes, a tag that is not four printable characters, or a chunk
// that passes the end. The count disagrees with the file when it is above
// 32767, when more track chunks follow than it states, or when fewer follow
// and the chain holds nothing but track chunks and ends at the file's end (a
// file damaged otherwise, or with a chunk of another type where the reader
// looks for a track, fails where the reader meets it, and says so). Prints
// nothing; leaves the file's position anywhere. A file that has no header
// the reader accepts agrees: the reading proper reports it.
SmfTrackCount checktrackcount(FILE* file, int16_t mode = SmfStream::readwindow);

}  // namespace notaflux

#define NOTAFLUX_SMFTRACKCOUNT_DECLARED
#include "globalnames.h"

#endif
