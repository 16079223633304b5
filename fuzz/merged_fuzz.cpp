// Walks the input with the merged reader, read through the 1024-byte window
// and held whole, twice each (a second readfile starts over), and each way
// twice: once with peek overridden, so that every pointer handed out, the
// read-ahead windows' included, is read to its stated length, and once with
// the reader's own peek, whose byte readers take from the track windows
// straight. The first bytes choose the options and the callback that raises
// a flag (fuzzinput.h), so every seed is a MIDI file as it stands. Data
// left in the file is read back through the FILE, which moves its position.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include <notaflux/smfevent.h>
#include <notaflux/smfmergedreader.h>

#include "fuzzinput.h"

namespace {

volatile uint32_t observed;

class TouchingMergedReader : public SmfEventAdaptor<SmfMergedReader> {
public:
  explicit TouchingMergedReader(uint8_t raiseat) : raiseat_(raiseat) { want(SmfEvent::Kind::time); }

  void error(const char*) override { called(1); }
  void warning(const char*) override { called(2); }
  // Every callback: its data read to their length, its values summed.
  void onevent(const SmfEvent& e) override {
    touch_.event(e);
    uint32_t values = static_cast<uint32_t>(e.channel);
    for (int i = 0; i < SmfEvent::valuecount(e.kind); ++i) values += static_cast<uint32_t>(e.values[i]);
    called(values);
  }
  uint32_t sum() const { return touch_.sum; }

protected:
  DataToucher touch_;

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
};

class PeekingMergedReader : public TouchingMergedReader {
public:
  using TouchingMergedReader::TouchingMergedReader;
  const uint8_t* peek(uint16_t n) override {
    const uint8_t* p = SmfMergedReader::peek(n);
    if (p != nullptr) touch_.bytes(static_cast<int16_t>(n), p);
    return p;
  }
};

template <class Reader>
void walk(const FuzzControl& control, const uint8_t* data, size_t size, int16_t mode) {
  FILE* file = openinput(data, size);
  if (file == nullptr) return;
  {
    Reader reader(control.stopafter);
    reader.options_ = control.options;
    reader.open(nullptr, file, mode);
    reader.readfile();
    reader.readfile();
    observed = reader.sum();
  }
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzControl control = fuzzcontrol(data, size);
  for (int16_t mode : {SmfStream::readwindow, SmfStream::readwhole}) {
    walk<PeekingMergedReader>(control, data, size, mode);
    walk<TouchingMergedReader>(control, data, size, mode);
  }
  return 0;
}
