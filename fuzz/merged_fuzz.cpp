// Walks the input with the merged reader, read through the 1024-byte window
// and held whole, twice each (a second readfile starts over). The first
// bytes choose the options and the callback that raises a flag (fuzzinput.h),
// so every seed is a MIDI file as it stands. Every pointer handed out, the
// read-ahead windows' included, is read to its stated length, and data left
// in the file is read back through the FILE, which moves its position.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include <notaflux/smfmergedreader.h>

#include "fuzzinput.h"

namespace {

class TouchingMergedReader : public SmfMergedReader {
public:
  explicit TouchingMergedReader(uint8_t raiseat) : raiseat_(raiseat) {}

  void error(const char*) override { called(1); }
  void warning(const char*) override { called(2); }
  void time(int32_t delta) override { called(static_cast<uint32_t>(delta)); }
  void event(int16_t status, int16_t length, const uint8_t* data) override {
    touch_.bytes(length, data);
    called(status);
  }
  void meta(int16_t type, int16_t length, const uint8_t* data) override {
    touch_.bytes(length, data);
    called(type);
  }
  void text(int16_t type, int16_t length, const char*, const uint8_t* data) override {
    touch_.bytes(length, data);
    called(type);
  }
  void sysex(int16_t length, const uint8_t* data) override {
    touch_.bytes(length, data);
    called(0xF0);
  }
  void fileevent(int16_t status, FILE* file, int32_t pos, int32_t length) override {
    touch_.file(file, pos, length);
    called(status);
  }
  void filemeta(int16_t type, FILE* file, int32_t pos, int32_t length) override {
    touch_.file(file, pos, length);
    called(type);
  }
  void filesysex(FILE* file, int32_t pos, int32_t length) override {
    touch_.file(file, pos, length);
    called(0xF0);
  }
  void noteon(int16_t channel, int16_t note, int16_t velocity) override { called(channel + note + velocity); }
  void noteoff(int16_t channel, int16_t note, int16_t velocity) override { called(channel + note + velocity); }
  void control(int16_t channel, int16_t controller, int16_t value) override {
    called(channel + controller + value);
  }
  void largepause(int32_t delta) override { called(static_cast<uint32_t>(delta)); }
  void progress(int16_t percent) override {
    if (percent < 0 || percent > 100) std::abort();
    called(percent);
  }
  const uint8_t* peek(uint16_t n) override {
    const uint8_t* p = SmfMergedReader::peek(n);
    if (p != nullptr) touch_.bytes(static_cast<int16_t>(n), p);
    return p;
  }

  uint32_t sum() const { return touch_.sum; }

private:
  // The chosen callback stops the walk when its number is odd and ends
  // the track being delivered when it is even.
  void called(uint32_t value) {
    touch_.sum += value;
    if (++calls_ != raiseat_) return;
    if (raiseat_ & 1) stopped_ = 1;
    else trackdone_ = 1;
  }
  uint8_t raiseat_;
  uint32_t calls_ = 0;
  DataToucher touch_;
};

volatile uint32_t observed;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzControl control = fuzzcontrol(data, size);
  for (int16_t mode : {SmfStream::readwindow, SmfStream::readwhole}) {
    FILE* file = openinput(data, size);
    if (file == nullptr) return 0;
    {
      TouchingMergedReader reader(control.stopafter);
      reader.options_ = control.options;
      reader.open(nullptr, file, mode);
      reader.readfile();
      reader.readfile();
      observed = reader.sum();
    }
    std::fclose(file);
  }
  return 0;
}
