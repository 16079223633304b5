// vexolan: converts a sample-coded WAVE recording into a Standard MIDI File.
// This file holds the command line, the WAVE header and the output set-up;
// decoder.cpp decodes the samples.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <notaflux/smfwriter.h>

#include "decoder.h"

namespace {

// The writer of the output file. Its errors are printed as the library's
// default does, and counted, so that a conversion whose output could not be
// written ends with status 1.
class OutputWriter : public SmfWriter {
public:
  explicit OutputWriter(const char* name) : SmfWriter(name) {}
  ~OutputWriter() override { finish(); }
  void error(const char* text) override {
    SmfWriter::error(text);
    errors_++;
  }
  int errors_ = 0;
};

const char* banner = "vexolan version 1.2 (Nov 23 1999): sample-coded wav to midi converter";
const char* inputname;
const char* outputname;
int mono;
int otherrate;
int eightbit;
int32_t msperbeat;
int32_t inputlength;
int32_t byterate;
FILE* input;
OutputWriter* writer;

// The input is read a byte at a time, but every frame ends with a seek, and
// in a large file the next frame lies beyond the buffer: each refill costs a
// read of the whole buffer, so it is kept small. (glibc ignores the size
// unless the buffer is given.)
constexpr size_t inputbuffersize = 2048;
char inputbuffer[inputbuffersize];

void usage() {
  std::printf("vexolan converts a wav file to a midi file\n");
  std::printf("usage: vexolan filename.wav filename.mid\n");
}

// Two names for one existing file ("./a.wav" and "a.wav", a link): opening
// the output would empty the input before it is read.
bool samefile(const char* a, const char* b) {
  struct stat sa;
  struct stat sb;
  if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool readfield(uint8_t* field, size_t n) { return std::fread(field, n, 1, input) == 1; }

// The size of the whole input, which is left at offset 0. Positions are 32-bit.
int32_t filelength(FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(file);
  std::rewind(file);
  if (end > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(end);
}

// The 44-byte header, field by field at fixed offsets. False when the input
// is no usable WAVE file: a wrong tag, a file shorter than the header, or a
// byte rate of 0 or less, which leaves the duration undefined.
bool readheader() {
  uint8_t riff[4], riffsize[4], wave[4], fmt[4], fmtsize[4];
  if (!readfield(riff, 4) || !readfield(riffsize, 4) || !readfield(wave, 4) || !readfield(fmt, 4) ||
      !readfield(fmtsize, 4))
    return false;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(wave, "WAVE", 4) != 0 ||
      std::memcmp(fmt, "fmt ", 4) != 0)
    return false;
  uint8_t formattag[2], channels[2], rate[4], rateinbytes[4], blockalign[2], bits[2], datatag[4], datasize[4];
  if (!readfield(formattag, 2) || !readfield(channels, 2) || !readfield(rate, 4) || !readfield(rateinbytes, 4) ||
      !readfield(blockalign, 2) || !readfield(bits, 2) || !readfield(datatag, 4) || !readfield(datasize, 4))
    return false;
  mono = channels[0] == 1;
  otherrate = !is22050(uint32_t{rate[0]} | uint32_t{rate[1]} << 8);
  byterate = static_cast<int32_t>(uint32_t{rateinbytes[0]} | uint32_t{rateinbytes[1]} << 8 |
                                  uint32_t{rateinbytes[2]} << 16 | uint32_t{rateinbytes[3]} << 24);
  eightbit = bits[0] == 8;
  msperbeat = recordingtempo;
  return inputlength >= sampledataoffset && byterate > 0;
}

}  // namespace

int main(int argc, char** argv) {
  argc--;
  argv++;
  while (argc > 0 && argv[0][0] == '-') {
    if (std::strncmp(argv[0], "-version", 4) != 0) {
      std::fprintf(stderr, "invalid option %s\n", argv[0]);
      usage();
      return 1;
    }
    std::fprintf(stderr, "%s\n", banner);
    if (argc == 1) return 0;
    argc--;
    argv++;
  }
  if (argc < 2) {
    usage();
    return 1;
  }
  inputname = argv[0];
  outputname = argv[1];
  if (std::strcmp(inputname, outputname) == 0 || samefile(inputname, outputname)) {
    std::fprintf(stderr, "cannot convert .wav to same file\n");
    return 1;
  }

  input = std::fopen(inputname, "rb");
  if (!input) {
    std::perror(inputname);
    return 1;
  }
  std::setvbuf(input, inputbuffer, _IOFBF, inputbuffersize);
  inputlength = filelength(input);
  if (!readheader()) {
    std::fprintf(stderr, "%s is not a WAVE file\n", inputname);
    return 1;
  }

  writer = new OutputWriter(outputname);
  if (!writer) {
    std::fprintf(stderr, "out of memory\n");
    return 1;
  }
  if (!writer->file()) {
    std::perror(outputname);
    return 1;
  }
  writer->header(0, 0, otherrate ? unitsperbeatother : unitsperbeat22050);
  writer->track();
  writer->tempo(static_cast<uint32_t>(msperbeat));
  writer->timesig(4, 4, 24, 8);

  SampleDecoder decoder(input, inputlength, mono, eightbit);
  decoder.decode(*writer, byterate, msperbeat);

  writer->finish();
  const int failed = writer->errors_ > 0;
  delete writer;
  std::fclose(input);
  return failed ? 1 : 0;
}
