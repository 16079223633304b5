// Reads the input as a MIDI file through a reader that overrides every
// callback and reads every byte it is handed: every pointer the reader
// gives out (peek included) is read to its stated length and every piece of
// data left in the file is read back through the FILE, so that the
// sanitizers see any pointer or length that reaches past what the reader
// holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <notaflux/smfreader.h>

#include "fuzzinput.h"

namespace {

class TouchingReader : public SmfReader {
public:
  explicit TouchingReader(uint8_t stopafter) : stopafter_(stopafter) {}

  void error(const char* text) override { touch_.text(text); }
  void warning(const char* text) override { touch_.text(text); }

  void header(int16_t format, int16_t ntracks, int16_t unitsperbeat) override {
    called(format, ntracks, unitsperbeat);
  }
  void track(int16_t n, int32_t length, int16_t channel) override { called(n, length, channel); }
  void endtrack(int16_t n) override { called(n); }
  void time(int32_t delta) override { called(delta, curmillis_, millirest_); }
  void event(int16_t status, int16_t length, const uint8_t* data) override {
    touch_.bytes(length, data);
    called(status);
  }
  void fileevent(int16_t status, FILE* file, int32_t pos, int32_t length) override {
    touch_.file(file, pos, length);
    called(status);
  }
  void meta(int16_t type, int16_t length, const uint8_t* data) override {
    touch_.bytes(length, data);
    called(type);
  }
  void filemeta(int16_t type, FILE* file, int32_t pos, int32_t length) override {
    touch_.file(file, pos, length);
    called(type);
  }
  void text(int16_t type, int16_t length, const char* name, const uint8_t* data) override {
    touch_.text(name);
    touch_.bytes(length, data);
    called(type);
  }
  void endoftrack() override { called(0); }
  void channelprefix(int16_t channel) override { called(channel); }
  void port(int16_t port) override { called(port); }
  void seqnumber(int16_t number) override { called(number); }
  void smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds, int16_t frames,
                   int16_t subframes) override {
    called(rate, hours, minutes, seconds, frames, subframes);
  }
  void timesig(int16_t numerator, int16_t denominator, int16_t clocks, int16_t notated32nds) override {
    called(numerator, denominator, clocks, notated32nds);
  }
  void tempo(int32_t msperbeat) override { called(msperbeat); }
  void keysig(int16_t sharps, int16_t minor) override { called(sharps, minor); }
  void program(int16_t channel, int16_t program) override { called(channel, program); }
  void control(int16_t channel, int16_t controller, int16_t value) override {
    called(channel, controller, value);
  }
  void bank(int16_t channel, int16_t value) override { called(channel, value); }
  void modulation(int16_t channel, int16_t value) override { called(channel, value); }
  void breath(int16_t channel, int16_t value) override { called(channel, value); }
  void foot(int16_t channel, int16_t value) override { called(channel, value); }
  void portamentotime(int16_t channel, int16_t value) override { called(channel, value); }
  void dataentry(int16_t channel, int16_t value) override { called(channel, value); }
  void volume(int16_t channel, int16_t value) override { called(channel, value); }
  void pan(int16_t channel, int16_t value) override { called(channel, value); }
  void expression(int16_t channel, int16_t value) override { called(channel, value); }
  void banklsb(int16_t channel, int16_t value) override { called(channel, value); }
  void sustain(int16_t channel, int16_t value) override { called(channel, value); }
  void reverb(int16_t channel, int16_t value) override { called(channel, value); }
  void chorus(int16_t channel, int16_t value) override { called(channel, value); }
  void dataincrement(int16_t channel, int16_t value) override { called(channel, value); }
  void datadecrement(int16_t channel, int16_t value) override { called(channel, value); }
  void rpnlsb(int16_t channel, int16_t value) override { called(channel, value); }
  void rpnmsb(int16_t channel, int16_t value) override { called(channel, value); }
  void bendrange(int16_t channel, int16_t range) override { called(channel, range); }
  void noteon(int16_t channel, int16_t note, int16_t velocity) override {
    called(channel, note, velocity, curticks_);
  }
  void noteoff(int16_t channel, int16_t note, int16_t velocity) override {
    called(channel, note, velocity, curticks_);
  }
  void pitchbend(int16_t channel, int16_t value) override { called(channel, value); }
  void polyaftertouch(int16_t channel, int16_t note, int16_t pressure) override {
    called(channel, note, pressure);
  }
  void aftertouch(int16_t channel, int16_t pressure) override { called(channel, pressure); }
  void songposition(int16_t position) override { called(position); }
  void songselect(uint8_t song) override { called(song); }
  void tunerequest() override { called(0xF6); }
  void timingclock() override { called(0xF8); }
  void songstart() override { called(0xFA); }
  void songcontinue() override { called(0xFB); }
  void songstop() override { called(0xFC); }
  void activesensing() override { called(0xFE); }
  void sysex(int16_t length, const uint8_t* data) override {
    touch_.bytes(length, data);
    called(0xF0);
  }
  void filesysex(FILE* file, int32_t pos, int32_t length) override {
    touch_.file(file, pos, length);
    called(0xF0);
  }
  void xgon() override { called(1); }
  void gmon() override { called(2); }
  void gsreset() override { called(3); }
  void gsexit() override { called(4); }
  void endfile() override { called(5); }
  void largepause(int32_t delta) override { called(delta); }
  void progress(int16_t percent) override {
    if (percent < 0 || percent > 100) std::abort();
    called(percent);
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
  template <class... Values>
  void called(Values... values) {
    sum_ += (0u + ... + static_cast<uint32_t>(values));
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
  if (file != nullptr) std::fclose(file);
  return 0;
}
