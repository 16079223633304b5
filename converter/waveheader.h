// The 44-byte WAVE header of a vexolan recording and the output set-up
// around the decoding: what the command line's conversion does between
// opening the files and completing the output, apart from the program, so
// that the fuzz target converts as the program does.
#ifndef VEXOLAN_WAVEHEADER_H
#define VEXOLAN_WAVEHEADER_H

#include <cstdint>
#include <cstdio>

namespace notaflux {
class SmfWriter;
}
using notaflux::SmfWriter;

// The header fields that the conversion uses.
struct WaveFormat {
  int mono = 0;          // the channel count's low byte is 1
  int otherrate = 0;     // the sample rate's low 16 bits are not 22050
  int eightbit = 0;      // the bits per sample's low byte is 8
  int32_t byterate = 0;  // average bytes per second, as read
};

// Reads the header field by field from the input's current position (its
// start). False when the input is no usable WAVE file: a wrong tag, a file
// shorter than the header, or a byte rate of 0 or less, which leaves the
// duration undefined. inputlength is the size of the whole input.
bool readwaveheader(FILE* input, int32_t inputlength, WaveFormat& format);

// Writes the header chunk (format 0, the track count left to the writer,
// 384 or 768 ticks per quarter note), begins the track with the tempo and
// the time signature, and decodes the samples after the header into it;
// progress lines go to console. The writer completes the file when it is
// finished.
void convertrecording(FILE* input, int32_t inputlength, const WaveFormat& format, SmfWriter& writer,
                      FILE* console = stderr);

#endif
