// Reads the input as a MIDI file through a reader that takes every
// callback (as the library's typed event) and reads every byte it is handed: every pointer the reader
// gives out (peek included) is read to its stated length and every piece of
// data left in the file is read back through the FILE, so that the
// sanitizers see any pointer or length that reaches past what the reader
// holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <notaflux/smfevent.h>
#include <notaflux/smfreader.h>
#include <notaflux/smftrackcount.h>

#include "fuzzinput.h"

namespace {

class TouchingReader : public SmfEventAdaptor<SmfReader> {
public:
  explicit TouchingReader(uint8_t stopafter) : stopafter_(stopafter) { want(SmfEvent::Kind::time); }

  void error(const char* text) override { touch_.text(text); }
  void warning(const char* text) override { touch_.text(text); }

  // Every callback: its data read to their length, its values summed.
  void onevent(const SmfEvent& e) override {
    using K = SmfEvent::Kind;
    touch_.event(e);
    if (e.kind == K::text) touch_.text(e.textname);
    uint32_t values = static_cast<uint32_t>(e.kind) + static_cast<uint32_t>(e.channel) + e.tick;
    for (int i = 0; i < SmfEvent::valuecount(e.kind); ++i) values += static_cast<uint32_t>(e.values[i]);
    if (e.kind == K::time) values += curmillis_ + millirest_;
    called(values);
  }
  const uint8_t* peek(uint16_t n) override {
    const uint8_t* p = SmfReader::peek(n);
    if (p != nullptr) touch_.bytes(static_cast<int16_t>(n), p);
    return p;
  }

  // Keeps the sums observable, so that no read of the data is optimised away.
  uint32_t sum() const { return sum_ + touch_.sum; }

private:
  // Sums what a callback was given, in unsigned arithmetic: the values
  // come from the file and may be anything their types hold.
  void called(uint32_t values) {
    sum_ += values;
    if (++calls_ == stopafter_) stopped_ = 1;
  }

  DataToucher touch_;
  uint8_t stopafter_;
  uint32_t calls_ = 0;
  uint32_t sum_ = 0;
};

volatile uint32_t observed;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzControl control = fuzzcontrol(data, size);
  int16_t mode = (control.flags & readwholefile) ? SmfStream::readwhole : SmfStream::readwindow;
  FILE* file = nullptr;
  TouchingReader reader(control.stopafter);
  if (control.flags & readmemory) {
    attachmemory(reader, data, size);
  } else {
    file = openinput(data, size);
    if (file == nullptr) return 0;
    reader.open(nullptr, file, mode);
  }
  readinput(reader, control);
  // Clock queries from wherever the read left the clocks, with arguments
  // from the input.
  uint32_t a = static_cast<uint32_t>(size) * 2654435761u;
  observed = reader.sum() + reader.tickatmillis(reader.curmillis_ ^ a, reader.millirest_ + (a >> 7)) +
             reader.tickatmillis(a, 0);
  reader.close();
  // The track-count check walks the chunk heads of the same bytes.
  if (file != nullptr) observed = observed + static_cast<uint32_t>(notaflux::checktrackcount(file, mode).found);
  if (file != nullptr) std::fclose(file);
  return 0;
}
