// smfbuild's JSON and CSV readers and its builder over any bytes as a
// listing: an input that begins as a CSV record does (a digit, or # or ;
// of a comment) is read as CSV, any other as JSON Lines. A listing the
// builder takes gives a file that the library's reader reads back without
// an error, holding the tracks that its header counts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <notaflux/smfreader.h>

#include "smfbuild_builder.h"

namespace {

class CheckingReader : public SmfReader {
public:
  int errors = 0;
  int tracks = 0;
  void error(const char* text) override {
    std::fprintf(stderr, "the file built reads with an error: %s\n", text);
    ++errors;
  }
  void warning(const char*) override {}
  void track(int16_t, int32_t, int16_t) override { ++tracks; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // one output file for the whole run, emptied for each input
  static FILE* out = std::tmpfile();
  static FILE* quiet = std::fopen("/dev/null", "w");
  if (out == nullptr || quiet == nullptr) std::abort();
  if (size == 0) return 0;  // fmemopen takes no empty block
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (in == nullptr) std::abort();
  if (ftruncate(fileno(out), 0) != 0) std::abort();
  std::rewind(out);
  BuildSettings settings;
  settings.partial = size % 2 == 1;  // both ways with a listing that ends in an error
  settings.messages = quiet;
  settings.csv = (data[0] >= '0' && data[0] <= '9') || data[0] == '#' || data[0] == ';';
  BuildResult built = buildfile(in, out, settings);
  std::fclose(in);
  if (!built.ok || !built.writeerror.empty()) return 0;
  // read through the file, as smfdump reads: data too long for the
  // reader's window are handed over in it
  if (std::fflush(out) != 0) std::abort();
  std::rewind(out);
  CheckingReader reader;
  reader.options_ = SmfReader::keeppauses;
  if (reader.open(nullptr, out, SmfStream::readwindow) == 0) std::abort();
  if (reader.readfile() == 0 || reader.errors != 0) std::abort();
  if (reader.tracks != reader.ntracks_) {
    std::fprintf(stderr, "the header counts %d tracks, the file holds %d\n", reader.ntracks_, reader.tracks);
    std::abort();
  }
  return 0;
}
