// The WAVE header, read field by field at fixed offsets, and the output
// set-up of a conversion.
#include "waveheader.h"

#include <cstring>

#include <notaflux/smfwriter.h>

#include "decoder.h"

namespace {

// Every output is timed at 120 beats per minute.
constexpr int32_t msperbeat = 500000;

// Asking for one item of n bytes makes a short read fail as a whole.
bool readfield(FILE* input, uint8_t* field, size_t n) { return std::fread(field, n, 1, input) == 1; }

}  // namespace

// Reads forward without seeking, so success leaves the input at the first sample byte. A short
// read or wrong tag returns before format is touched; the last check fails with format already
// filled in.
bool readwaveheader(FILE* input, int32_t inputlength, WaveFormat& format) {
  uint8_t riff[4], riffsize[4], wave[4], fmt[4], fmtsize[4];
  if (!readfield(input, riff, 4) || !readfield(input, riffsize, 4) || !readfield(input, wave, 4) ||
      !readfield(input, fmt, 4) || !readfield(input, fmtsize, 4))
    return false;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(wave, "WAVE", 4) != 0 ||
      std::memcmp(fmt, "fmt ", 4) != 0)
    return false;
  uint8_t formattag[2], channels[2], rate[4], rateinbytes[4], blockalign[2], bits[2], datatag[4], datasize[4];
  if (!readfield(input, formattag, 2) || !readfield(input, channels, 2) || !readfield(input, rate, 4) ||
      !readfield(input, rateinbytes, 4) || !readfield(input, blockalign, 2) || !readfield(input, bits, 2) ||
      !readfield(input, datatag, 4) || !readfield(input, datasize, 4))
    return false;
  format.mono = channels[0] == 1;
  // The bytes 22 56, low byte first, are 0x5622 = 22050.
  format.otherrate = !(rate[0] == 0x22 && rate[1] == 0x56);
  // Put together unsigned, so that shifting into the top bit is well defined; a rate with that bit
  // set turns negative and is refused below.
  format.byterate = static_cast<int32_t>(uint32_t{rateinbytes[0]} | uint32_t{rateinbytes[1]} << 8 |
                                         uint32_t{rateinbytes[2]} << 16 | uint32_t{rateinbytes[3]} << 24);
  format.eightbit = bits[0] == 8;
  return inputlength >= sampledataoffset && format.byterate > 0;
}

void convertrecording(FILE* input, int32_t inputlength, const WaveFormat& format, SmfWriter& writer,
                      FILE* console) {
  writer.header(0, 0, format.otherrate ? 768 : 384);
  writer.track();
  // The constant is in microseconds: 60000000 / 500000 = 120 beats a minute. The decoder gets the
  // same value, which keeps its ticks in step with this tempo.
  writer.tempo(static_cast<uint32_t>(msperbeat));
  writer.timesig(4, 4, 24, 8);
  SampleDecoder decoder(input, inputlength, format.mono, format.eightbit, console);
  decoder.decode(writer, format.byterate, msperbeat);
}
