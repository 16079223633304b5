// The WAVE header, read field by field at fixed offsets, where the recording
// lies in its file, and the output set-up of a conversion.
#include "waveheader.h"

#include <cstring>

#include <notaflux/smfwriter.h>

#include "decoder.h"

namespace {

// Asking for one item of n bytes makes a short read fail as a whole.
bool readfield(FILE* input, uint8_t* field, size_t n) { return std::fread(field, n, 1, input) == 1; }

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A chunk's tag: four printable characters.
bool isprintabletag(const uint8_t* tag) {
  for (int i = 0; i < 4; i++)
    if (tag[i] < 0x20 || tag[i] > 0x7E) return false;
  return true;
}

// More chunks than audio tools ever append: a file with more is taken as
// sample data, and the walk over it stays short.
constexpr int32_t mostchunksafter = 4096;
// The tags that the warning names.
constexpr int32_t chunktagsnamed = 4;

// Whether the bytes from..to of the input are one or more well-formed
// chunks, each body followed by its pad byte when its size is odd (the last
// may leave the pad byte out); their count and first tags go to format.
bool walkchunks(FILE* input, int64_t from, int64_t to, WaveFormat& format) {
  int32_t count = 0;
  std::string tags;
  for (int64_t at = from; at < to;) {
    uint8_t head[8];
    if (to - at < 8 || count == mostchunksafter || std::fseek(input, static_cast<long>(at), SEEK_SET) != 0 ||
        !readfield(input, head, 8) || !isprintabletag(head))
      return false;
    const uint32_t size = le32(head + 4);
    at += 8 + int64_t{size};
    if (at > to) return false;
    if ((size & 1) && at < to) at++;
    if (count++ < chunktagsnamed)
      tags += std::string(count > 1 ? ", \"" : "\"") + std::string(head, head + 4) + "\"";
  }
  if (count == 0) return false;
  format.chunks = count;
  format.chunktags = tags;
  return true;
}

// Sets format's extent from the header's RIFF size, data tag and data size
// (see WaveExtent); leaves the input at offset 44.
void findextent(FILE* input, int32_t inputlength, uint32_t riffsize, const uint8_t* datatag, uint32_t datasize,
                WaveFormat& format) {
  format.filesize = inputlength;
  format.length = inputlength;
  format.end = inputlength;
  if (std::memcmp(datatag, "data", 4) != 0) return;
  const int64_t dataend = sampledataoffset + int64_t{datasize};
  if (dataend < inputlength) {
    // the pad byte of an odd-sized data chunk, where the chunks after it
    // begin; some writers leave it out
    const bool padded = (datasize & 1) && walkchunks(input, dataend + 1, inputlength, format);
    if (padded || walkchunks(input, dataend, inputlength, format)) {
      format.extent = WaveExtent::chunksafter;
      format.length = static_cast<int32_t>(dataend);
      format.end = format.length;
    }
    std::fseek(input, sampledataoffset, SEEK_SET);
  } else if (dataend > inputlength && dataend <= INT32_MAX && int64_t{datasize} + 36 == int64_t{riffsize}) {
    format.extent = WaveExtent::cutshort;
    format.length = static_cast<int32_t>(dataend);
  }
}

}  // namespace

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
  format.otherrate = !is22050(uint32_t{rate[0]} | uint32_t{rate[1]} << 8);
  format.byterate = static_cast<int32_t>(le32(rateinbytes));
  format.eightbit = bits[0] == 8;
  if (inputlength < sampledataoffset || format.byterate <= 0) return false;
  findextent(input, inputlength, le32(riffsize), datatag, le32(datasize), format);
  return true;
}

void printextentwarning(FILE* console, const char* name, const WaveFormat& format) {
  switch (format.extent) {
    case WaveExtent::wholefile: return;
    case WaveExtent::chunksafter: {
      std::string after = format.chunks == 1 ? "the chunk " : std::to_string(format.chunks) + " chunks: ";
      after += format.chunktags;
      if (format.chunks > chunktagsnamed) after += ", ...";
      std::fprintf(console, "warning: %s: the recording ends where its data chunk does (%ld of %ld bytes), before %s\n",
                   name, static_cast<long>(format.end), static_cast<long>(format.filesize), after.c_str());
      return;
    }
    case WaveExtent::cutshort:
      std::fprintf(console, "warning: %s: the recording is cut short (%ld of %ld bytes)\n", name,
                   static_cast<long>(format.filesize), static_cast<long>(format.length));
      return;
  }
}

void convertrecording(FILE* input, int32_t inputlength, const WaveFormat& format, SmfWriter& writer,
                      FILE* console) {
  writer.header(0, 0, format.otherrate ? unitsperbeatother : unitsperbeat22050);
  writer.track();
  writer.tempo(static_cast<uint32_t>(recordingtempo));  // every output is timed at 120 beats per minute
  writer.timesig(4, 4, 24, 8);
  const bool whole = format.extent == WaveExtent::wholefile;
  SampleDecoder decoder(input, whole ? inputlength : format.length, format.mono, format.eightbit, console);
  if (!whole) decoder.endat(format.end, format.extent == WaveExtent::cutshort);
  decoder.decode(writer, format.byterate, recordingtempo);
}
