// Converts the input as vexolan does (the WAVE header, then the decoding of
// the samples into a writer) and reads the output back: every input with a
// usable header must give a format 0 file of one track that the reader
// reads to its end without an error or a warning, and neither the writer
// nor the reader may report anything on the way. The program aborts where
// that does not hold.
#include <notaflux/smfreader.h>
#include <notaflux/smfwriter.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "waveheader.h"

namespace {

[[noreturn]] void violation(const char* what, const std::string& detail) {
  std::fprintf(stderr, "converter: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

class CheckedWriter : public SmfWriter {
public:
  explicit CheckedWriter(FILE* file) : SmfWriter(nullptr, file) {}
  ~CheckedWriter() override { finish(); }
  void error(const char* text) override { violation("writer error", text); }
  void warning(const char* text) override { violation("writer warning", text); }
};

class CheckedReader : public SmfReader {
public:
  void error(const char* text) override { violation("reader error", text); }
  void warning(const char* text) override { violation("reader warning", text); }
  void header(int16_t format, int16_t ntracks, int16_t) override {
    if (format != 0 || ntracks != 1)
      violation("header", "format " + std::to_string(format) + ", " + std::to_string(ntracks) + " tracks");
  }
  void track(int16_t, int32_t, int16_t) override { ++tracks; }
  int tracks = 0;
};

// The input as a stream that behaves as the program's input file does but
// costs no system call per seek (the decoder seeks once a frame): any
// position from 0 on can be set, also past the end, where reads find the
// end of the file. A memory stream of the C library refuses such a seek.
struct Block {
  const uint8_t* data;
  size_t size;
  off64_t pos;
};

ssize_t readblock(void* cookie, char* into, size_t n) {
  Block& b = *static_cast<Block*>(cookie);
  if (b.pos < 0 || static_cast<size_t>(b.pos) >= b.size) return 0;
  size_t left = b.size - static_cast<size_t>(b.pos);
  if (n > left) n = left;
  std::memcpy(into, b.data + b.pos, n);
  b.pos += static_cast<off64_t>(n);
  return static_cast<ssize_t>(n);
}

int seekblock(void* cookie, off64_t* offset, int whence) {
  Block& b = *static_cast<Block*>(cookie);
  off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? b.pos : static_cast<off64_t>(b.size);
  if (*offset < -base) return -1;
  b.pos = base + *offset;
  *offset = b.pos;
  return 0;
}

FILE* openblock(Block& block) {
  cookie_io_functions_t io = {readblock, nullptr, seekblock, nullptr};
  FILE* file = fopencookie(&block, "rb", io);
  if (file == nullptr) std::abort();
  return file;
}

FILE* console() {
  static FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) std::abort();
  return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INT32_MAX) return 0;
  const int32_t inputlength = static_cast<int32_t>(size);
  Block block{data, size, 0};
  FILE* input = openblock(block);
  WaveFormat format;
  if (!readwaveheader(input, inputlength, format)) {
    std::fclose(input);
    return 0;
  }
  FILE* output = std::tmpfile();
  if (output == nullptr) std::abort();
  {
    CheckedWriter writer(output);
    convertrecording(input, inputlength, format, writer, console());
  }
  std::fclose(input);

  CheckedReader reader;
  reader.open(nullptr, output, SmfStream::readwindow);
  if (reader.readfile() != 1) violation("the output does not read", "");
  if (reader.tracks != 1) violation("tracks read", std::to_string(reader.tracks));
  reader.close();
  std::fclose(output);
  return 0;
}
