// Reads the input twice, held whole in memory (mode 1) and through a
// 1024-byte window (mode 0), with the same options, and aborts when the two
// recording-reader logs part where no window explains it (modediff.h says
// where they may: nowhere under 1024 bytes, where both hold the whole file
// in one window, only at what the window cuts up to 32767 bytes, and
// nowhere above, where both modes read through the window).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzinput.h"
#include "modediff.h"
#include "recording.h"

namespace {

// Stops, when asked to, at the n-th delta time: both reads then stop at the
// same event.
class StoppingReader : public RecordingReader {
public:
  explicit StoppingReader(uint8_t stopafter) : stopafter_(stopafter) {}
  void time(int32_t delta) override {
    RecordingReader::time(delta);
    if (++times_ == stopafter_) stopped_ = 1;
  }

private:
  uint8_t stopafter_;
  uint32_t times_ = 0;
};

std::vector<std::string> readlog(const uint8_t* data, size_t size, const FuzzControl& control, int16_t mode) {
  FILE* file = openinput(data, size);
  if (file == nullptr) std::abort();
  std::vector<std::string> log;
  {
    StoppingReader reader(control.stopafter);
    reader.open(nullptr, file, mode);
    int result = readinput(reader, control);
    log.swap(reader.log);
    log.push_back("readfile " + std::to_string(result));
  }
  std::fclose(file);
  return log;
}

void printlog(const char* title, const std::vector<std::string>& log) {
  std::fprintf(stderr, "%s:\n", title);
  for (const std::string& line : log) std::fprintf(stderr, "  %s\n", line.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzControl control = fuzzcontrol(data, size);
  control.flags &= static_cast<uint8_t>(~readmemory);
  std::vector<std::string> whole = readlog(data, size, control, SmfStream::readwhole);
  std::vector<std::string> windowed = readlog(data, size, control, SmfStream::readwindow);
  std::vector<uint8_t> file(data, data + size);
  std::string difference = modediff::unexplained(whole, windowed, file);
  if (!difference.empty()) {
    std::fprintf(stderr, "mode 1 and mode 0 differ: %s\n", difference.c_str());
    printlog("mode 1", whole);
    printlog("mode 0", windowed);
    std::abort();
  }
  return 0;
}
