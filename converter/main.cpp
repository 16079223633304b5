// vexolan: converts a sample-coded WAVE recording into a Standard MIDI File.
// This file holds the command line and the files; waveheader.cpp reads the
// WAVE header and sets the output up, decoder.cpp decodes the samples.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <notaflux/smfwriter.h>

#include "waveheader.h"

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
int32_t inputlength;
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

// The size of the whole input, which is left at offset 0. Positions are 32-bit.
int32_t filelength(FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(file);
  std::rewind(file);
  if (end > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(end);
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
  WaveFormat format;
  if (!readwaveheader(input, inputlength, format)) {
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
  printextentwarning(stderr, inputname, format);
  convertrecording(input, inputlength, format, *writer);

  writer->finish();
  const int failed = writer->errors_ > 0;
  delete writer;
  std::fclose(input);
  return failed ? 1 : 0;
}
