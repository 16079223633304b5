// The 44-byte WAVE header of a vexolan recording and the output set-up
// around the decoding: what the command line's conversion does between
// opening the files and completing the output, apart from the program, so
// that the fuzz target converts as the program does.
#ifndef VEXOLAN_WAVEHEADER_H
#define VEXOLAN_WAVEHEADER_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace notaflux {
class SmfWriter;
}
using notaflux::SmfWriter;

// Where the recording lies in its file. The samples run from offset 44 to
// the end of the file, whatever the header's sizes say, except where the
// file's own structure says otherwise:
// - chunksafter: the data chunk (its tag at offset 36) ends before the file,
//   and the rest of the file is one or more well-formed chunks (a tag of
//   four printable characters, a size, a body, the last ending at the end of
//   the file, as audio tools append "LIST" and "id3 " chunks): the recording
//   ends with the data chunk, as if the file ended there;
// - cutshort: the header's sizes agree (RIFF size = data size + 36) and the
//   file ends before the data does: the recording is timed by its whole
//   length and read up to the cut, and the frame the cut runs through is
//   not taken.
enum class WaveExtent { wholefile, chunksafter, cutshort };

// The header fields that the conversion uses.
struct WaveFormat {
  int mono = 0;          // the channel count's low byte is 1
  int otherrate = 0;     // the sample rate's low 16 bits are not 22050
  int eightbit = 0;      // the bits per sample's low byte is 8
  int32_t byterate = 0;  // average bytes per second, as read

  WaveExtent extent = WaveExtent::wholefile;
  int32_t length = 0;     // of the recording, header included: what its timing stands on
  int32_t end = 0;        // where its samples end in the file
  int32_t filesize = 0;   // the whole input
  int32_t chunks = 0;     // chunks after the data chunk
  std::string chunktags;  // the first few of them, quoted
};

// Reads the header field by field from the input's current position (its
// start), and where the recording lies in the file; leaves the input at
// offset 44. False when the input is no usable WAVE file: a wrong tag, a
// file shorter than the header, or a byte rate of 0 or less, which leaves
// the duration undefined. inputlength is the size of the whole input.
bool readwaveheader(FILE* input, int32_t inputlength, WaveFormat& format);

// The warning for a recording that does not fill its file exactly
// ("warning: NAME: ..."), printed on console; nothing for one that does.
void printextentwarning(FILE* console, const char* name, const WaveFormat& format);

// Writes the header chunk (format 0, the track count left to the writer,
// 384 or 768 ticks per quarter note), begins the track with the tempo and
// the time signature, and decodes the recording's samples after the header
// into it; progress lines go to console. The writer completes the file when
// it is finished.
void convertrecording(FILE* input, int32_t inputlength, const WaveFormat& format, SmfWriter& writer,
                      FILE* console = stderr);

#endif
