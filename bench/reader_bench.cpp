// Reader throughput on two generated files of at least 64 MB each: a dense
// format 1 file (a tempo track and 16 channel tracks of running-status
// notes, controllers, pitch bends, pitch-bend-range sequences, system
// exclusive and text events) and a note-only file of four very dense
// tracks. Each file is read by a reader whose callbacks only count (every
// callback overridden, so the whole interface is in use, progress and the
// clocks included) and, as the yardstick, by a minimal walker that reads
// the file in 1024-byte pieces and frames every event by hand; between the
// two, the contract walker adds to that walker only what the callback
// contract asks for at every event.
//
//   reader_bench --write-dense PATH   writes the dense file to PATH, exits
//   reader_bench --write-notes PATH   writes the note-only file to PATH, exits
//   reader_bench --contract-walk PATH reads PATH once with the contract walker
//   reader_bench --count PATH         reads PATH once with the counting reader
//                                     and prints its counts (for timing and
//                                     peak-memory figures of the reader alone)
// Other arguments go to Google Benchmark.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <notaflux/smfevent.h>
#include <notaflux/smfmergedreader.h>
#include <notaflux/smfreader.h>

#include "ratios.h"
#include "walker.h"

namespace fs = std::filesystem;

namespace {

const uint32_t leastsize = 64u << 20;

// Writes a Standard MIDI File event by event, going back to fill in each
// track's length.
class FileMaker {
public:
  explicit FileMaker(const char* path) : file_(std::fopen(path, "wb")) {
    if (file_ == nullptr) {
      std::perror(path);
      std::exit(1);
    }
  }
  ~FileMaker() { std::fclose(file_); }

  void header(uint16_t format, uint16_t ntracks, uint16_t division) {
    put("MThd", 4);
    put32(6);
    put16(format);
    put16(ntracks);
    put16(division);
  }
  void begintrack() {
    put("MTrk", 4);
    lengthpos_ = std::ftell(file_);
    put32(0);
    status_ = -1;
  }
  void endtrack() {
    delta(0);
    put3(0xFF, 0x2F, 0x00);
    long end = std::ftell(file_);
    std::fseek(file_, lengthpos_, SEEK_SET);
    put32(static_cast<uint32_t>(end - lengthpos_ - 4));
    std::fseek(file_, end, SEEK_SET);
  }
  uint32_t tracklength() const { return static_cast<uint32_t>(std::ftell(file_) - lengthpos_ - 4); }

  void delta(uint32_t ticks) {
    uint8_t bytes[4];
    int n = 1;
    bytes[3] = ticks & 0x7F;
    while ((ticks >>= 7) != 0 && n < 4) bytes[3 - n++] = 0x80 | (ticks & 0x7F);
    put(bytes + 4 - n, n);
  }
  // The next channel message writes its status byte even when it repeats.
  void writestatus() { status_ = -1; }
  // A channel message; the status is left out when it repeats.
  void channel(uint8_t status, uint8_t a, int b = -1) {
    if (status != status_) put1(status);
    status_ = status;
    put1(a);
    if (b >= 0) put1(static_cast<uint8_t>(b));
  }
  void meta(uint8_t type, const void* data, uint8_t length) {
    put3(0xFF, type, length);
    put(data, length);
  }
  void sysex(const uint8_t* data, uint8_t length) {
    put1(0xF0);
    put1(length);
    put(data, length);
  }

private:
  void put(const void* data, size_t n) { std::fwrite(data, 1, n, file_); }
  void put1(uint8_t b) { std::putc(b, file_); }
  void put3(uint8_t a, uint8_t b, uint8_t c) {
    uint8_t bytes[3] = {a, b, c};
    put(bytes, 3);
  }
  void put16(uint16_t v) {
    uint8_t bytes[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    put(bytes, 2);
  }
  void put32(uint32_t v) {
    uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v)};
    put(bytes, 4);
  }

  FILE* file_;
  long lengthpos_ = 0;
  int status_ = -1;
};

uint32_t nextrandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

void writetempotrack(FileMaker& out, uint32_t beats) {
  static const char marker[] = "section";
  out.begintrack();
  out.delta(0);
  out.meta(0x03, "tempo map", 9);
  out.delta(0);
  out.meta(0x58, "\x04\x02\x18\x08", 4);
  for (uint32_t beat = 0; beat < beats; ++beat) {
    uint32_t tempo = 400000 + (beat * 7919) % 200000;
    uint8_t bytes[3] = {static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8),
                        static_cast<uint8_t>(tempo)};
    out.delta(beat ? 480 : 0);
    out.meta(0x51, bytes, 3);
    if (beat % 16 == 0) {
      out.delta(0);
      out.meta(0x06, marker, sizeof marker - 1);
    }
  }
  out.endtrack();
}

// One channel's track: running-status notes, with controllers, pitch
// bends, an occasional pitch-bend-range sequence, system exclusive and
// text events between them, until the track holds length bytes.
void writechanneltrack(FileMaker& out, uint8_t channel, uint32_t length) {
  static const uint8_t gmon[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
  static const uint8_t dump[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x01, 0x02, 0x03,
                                 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0xF7};
  static const char lyric[] = "la la la";
  static const uint8_t controllers[] = {1, 7, 10, 11, 64, 91, 93, 74};
  uint32_t random = 2463534242u + channel;
  out.begintrack();
  const uint8_t noteon = 0x90 | channel, control = 0xB0 | channel, bend = 0xE0 | channel;
  for (uint32_t step = 0; out.tracklength() < length; ++step) {
    uint32_t r = nextrandom(random);
    uint8_t note = 36 + r % 48;
    out.delta((r >> 8) & 0x1F);
    out.channel(noteon, note, 64 + ((r >> 16) & 0x3F));
    out.delta((r >> 20) & 0x3F);
    out.channel(noteon, note, 0);
    if (step % 8 == 0) {
      out.delta(0);
      out.channel(control, controllers[step / 8 % 8], (r >> 24) & 0x7F);
    }
    if (step % 5 == 0) {
      out.delta(1);
      out.channel(bend, r & 0x7F, (r >> 7) & 0x7F);
    }
    if (step % 997 == 0) {
      // The pitch-bend-range sequence, each message with its status byte.
      static const uint8_t rpn[3][2] = {{101, 0}, {100, 0}, {6, 2}};
      for (const uint8_t* message : rpn) {
        out.delta(0);
        out.writestatus();
        out.channel(control, message[0], message[1]);
      }
    }
    if (step % 499 == 0) {
      out.delta(0);
      if (step % 2) out.sysex(gmon, sizeof gmon);
      else out.sysex(dump, sizeof dump);
    }
    if (step % 311 == 0) {
      out.delta(0);
      out.meta(step % 2 ? 0x05 : 0x01, lyric, sizeof lyric - 1);
    }
  }
  out.endtrack();
}

void writedense(const char* path) {
  FileMaker out(path);
  out.header(1, 17, 480);
  writetempotrack(out, 20000);
  for (uint8_t channel = 0; channel < 16; ++channel) writechanneltrack(out, channel, leastsize / 16 + 4096);
}

// Four tracks of notes and nothing else, most of them at delta 0: three
// bytes an event under running status.
void writenotes(const char* path) {
  FileMaker out(path);
  out.header(1, 4, 960);
  for (uint8_t channel = 0; channel < 4; ++channel) {
    uint32_t random = 88675123u + channel;
    out.begintrack();
    while (out.tracklength() < leastsize / 4 + 4096) {
      uint32_t r = nextrandom(random);
      uint8_t note = 24 + r % 80;
      out.delta((r >> 8) & 3 ? 0 : 1);
      out.channel(0x90 | channel, note, 1 + ((r >> 16) & 0x7E));
      out.delta((r >> 24) & 1);
      out.channel(0x90 | channel, note, 0);
    }
    out.endtrack();
  }
}

// Every callback counts; time also reads the millisecond clock, and
// progress is delivered as usual.
// With Late the reader keeps its millisecond clock only at tempo changes
// and track ends (lateclock), and the counts leave the clock out. Base is
// the plain or the merged reader.
template <bool Late = false, class Base = SmfReader>
class CountingReader : public Base {
public:
  explicit CountingReader(const char* path) : Base(path, nullptr, SmfStream::readwindow) {
    if (Late) this->options_ |= SmfReader::lateclock;
  }
  uint64_t events = 0, calls = 0, sum = 0;

  void error(const char*) override { ++errors; }
  void warning(const char*) override { ++warnings; }
  uint64_t errors = 0, warnings = 0;

  void header(int16_t, int16_t, int16_t) override { ++calls; }
  void track(int16_t, int32_t, int16_t) override { ++calls; }
  void endtrack(int16_t) override { ++calls; }
  void time(int32_t delta) override {
    ++events;
    sum += (Late ? 0 : this->curmillis_) + static_cast<uint32_t>(delta);
  }
  void event(int16_t, int16_t, const uint8_t*) override { ++calls; }
  void fileevent(int16_t, FILE*, int32_t, int32_t) override { ++calls; }
  void meta(int16_t, int16_t, const uint8_t*) override { ++calls; }
  void filemeta(int16_t, FILE*, int32_t, int32_t) override { ++calls; }
  void text(int16_t, int16_t, const char*, const uint8_t*) override { ++calls; }
  void endoftrack() override { ++calls; }
  void channelprefix(int16_t) override { ++calls; }
  void port(int16_t) override { ++calls; }
  void seqnumber(int16_t) override { ++calls; }
  void smpteoffset(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) override { ++calls; }
  void timesig(int16_t, int16_t, int16_t, int16_t) override { ++calls; }
  void tempo(int32_t) override { ++calls; }
  void keysig(int16_t, int16_t) override { ++calls; }
  void program(int16_t, int16_t) override { ++calls; }
  void control(int16_t, int16_t, int16_t value) override { sum += value, ++calls; }
  void bank(int16_t, int16_t) override { ++calls; }
  void modulation(int16_t, int16_t) override { ++calls; }
  void breath(int16_t, int16_t) override { ++calls; }
  void foot(int16_t, int16_t) override { ++calls; }
  void portamentotime(int16_t, int16_t) override { ++calls; }
  void dataentry(int16_t, int16_t) override { ++calls; }
  void volume(int16_t, int16_t) override { ++calls; }
  void pan(int16_t, int16_t) override { ++calls; }
  void expression(int16_t, int16_t) override { ++calls; }
  void banklsb(int16_t, int16_t) override { ++calls; }
  void sustain(int16_t, int16_t) override { ++calls; }
  void reverb(int16_t, int16_t) override { ++calls; }
  void chorus(int16_t, int16_t) override { ++calls; }
  void dataincrement(int16_t, int16_t) override { ++calls; }
  void datadecrement(int16_t, int16_t) override { ++calls; }
  void rpnlsb(int16_t, int16_t) override { ++calls; }
  void rpnmsb(int16_t, int16_t) override { ++calls; }
  void bendrange(int16_t, int16_t) override { ++calls; }
  void noteon(int16_t, int16_t note, int16_t) override { sum += note, ++calls; }
  void noteoff(int16_t, int16_t note, int16_t) override { sum += note, ++calls; }
  void pitchbend(int16_t, int16_t value) override { sum += value, ++calls; }
  void polyaftertouch(int16_t, int16_t, int16_t) override { ++calls; }
  void aftertouch(int16_t, int16_t) override { ++calls; }
  void songposition(int16_t) override { ++calls; }
  void songselect(uint8_t) override { ++calls; }
  void tunerequest() override { ++calls; }
  void timingclock() override { ++calls; }
  void songstart() override { ++calls; }
  void songcontinue() override { ++calls; }
  void songstop() override { ++calls; }
  void activesensing() override { ++calls; }
  void sysex(int16_t, const uint8_t*) override { ++calls; }
  void filesysex(FILE*, int32_t, int32_t) override { ++calls; }
  void xgon() override { ++calls; }
  void gmon() override { ++calls; }
  void gsreset() override { ++calls; }
  void gsexit() override { ++calls; }
  void endfile() override { ++calls; }
  void largepause(int32_t) override { ++calls; }
  void progress(int16_t percent) override { sum += percent, ++calls; }
};

// The same work through the typed event: one onevent for every callback
// but the deltas, which the adaptor leaves out by default (each event
// carries its tick); events are counted as they come.
class EventCountingReader : public SmfEventAdaptor<SmfReader> {
public:
  explicit EventCountingReader(const char* path) : SmfEventAdaptor<SmfReader>(path, nullptr, SmfStream::readwindow) {}
  uint64_t events = 0, calls = 0, sum = 0;

  void error(const char*) override { ++errors; }
  void warning(const char*) override { ++warnings; }
  uint64_t errors = 0, warnings = 0;

  void onevent(const SmfEvent& e) override {
    using K = SmfEvent::Kind;
    ++events;
    sum += curmillis_ + e.tick;
    switch (e.kind) {
      case K::noteon:
      case K::noteoff:
        sum += static_cast<uint32_t>(e.values[0]);
        break;
      case K::control:
        sum += static_cast<uint32_t>(e.values[1]);
        break;
      case K::pitchbend:
      case K::progress:
        sum += static_cast<uint32_t>(e.values[0]);
        break;
      default:
        break;
    }
    ++calls;
  }
  void largepause(int32_t) override { ++calls; }
};

// The two files, made once per run in a temp directory that goes with the run.
struct Generated {
  fs::path dir;
  std::string dense, notes;
  Generated() {
    std::string pattern = (fs::temp_directory_path() / "notaflux-reader-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    dir = pattern;
    dense = (dir / "dense.mid").string();
    notes = (dir / "notes.mid").string();
    writedense(dense.c_str());
    writenotes(notes.c_str());
  }
  ~Generated() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

const std::string& benchfile(bool dense) {
  static Generated generated;
  return dense ? generated.dense : generated.notes;
}

void setfigures(benchmark::State& state, const std::string& path, uint64_t events) {
  int64_t size = static_cast<int64_t>(fs::file_size(path));
  state.SetBytesProcessed(size * static_cast<int64_t>(state.iterations()));
  state.counters["MB"] = static_cast<double>(size) / 1e6;
  state.counters["events"] = static_cast<double>(events);
}

template <bool Late, class Base = SmfReader>
void counting(benchmark::State& state, bool dense) {
  const std::string& path = benchfile(dense);
  uint64_t events = 0;
  for (auto _ : state) {
    CountingReader<Late, Base> reader(path.c_str());
    if (!reader.readfile() || reader.errors) state.SkipWithError("the reader failed on the generated file");
    events = reader.events;
    benchmark::DoNotOptimize(reader.sum + reader.calls);
  }
  setfigures(state, path, events);
}

void countingreader(benchmark::State& state, bool dense) { counting<false>(state, dense); }
void latecountingreader(benchmark::State& state, bool dense) { counting<true>(state, dense); }
// The merged walk of the same file (its time() comes once per time step,
// so its event count is the steps').
void mergedreader(benchmark::State& state, bool dense) { counting<true, SmfMergedReader>(state, dense); }

void eventreader(benchmark::State& state, bool dense) {
  const std::string& path = benchfile(dense);
  uint64_t events = 0;
  for (auto _ : state) {
    EventCountingReader reader(path.c_str());
    if (!reader.readfile() || reader.errors) state.SkipWithError("the reader failed on the generated file");
    events = reader.events;
    benchmark::DoNotOptimize(reader.sum + reader.calls);
  }
  setfigures(state, path, events);
}

template <class Sink>
void walk(benchmark::State& state, bool dense, Sink sink) {
  const std::string& path = benchfile(dense);
  uint64_t events = 0;
  for (auto _ : state) {
    Walker<Sink> walker(path.c_str(), sink);
    if (!walker.walk()) state.SkipWithError("the walker failed on the generated file");
    events = walker.events;
    benchmark::DoNotOptimize(walker.sum);
  }
  setfigures(state, path, events);
}

// Counts what the walker hands on, through calls the compiler cannot see.
class CountingSink : public EventSink {
public:
  uint64_t deltas = 0, sum = 0;
  void time(uint32_t delta) override { ++deltas, sum += delta; }
  void message(int, int first, int) override { sum += static_cast<uint32_t>(first); }
};

// The contract walker with the counting reader's callbacks; Base is the
// plain or the merged contract walker.
template <class Base = ContractWalker>
class CountingContractWalker : public Base {
public:
  using Base::Base;
  uint64_t calls = 0, sum = 0, warnings = 0;
  void time(int32_t delta) override { sum += static_cast<uint32_t>(delta); }
  void noteon(int16_t, int16_t note, int16_t) override { sum += note, ++calls; }
  void noteoff(int16_t, int16_t note, int16_t) override { sum += note, ++calls; }
  void polyaftertouch(int16_t, int16_t, int16_t) override { ++calls; }
  void control(int16_t, int16_t, int16_t value) override { sum += value, ++calls; }
  void shorthand(int16_t, int16_t, int16_t) override { ++calls; }
  void program(int16_t, int16_t) override { ++calls; }
  void aftertouch(int16_t, int16_t) override { ++calls; }
  void pitchbend(int16_t, int16_t value) override { sum += value, ++calls; }
  void other(int16_t) override { ++calls; }
  void progress(int16_t percent) override { sum += percent, ++calls; }
  void warning(const char*) override { ++warnings; }
};

void contractwalker(benchmark::State& state, bool dense) {
  const std::string& path = benchfile(dense);
  uint64_t events = 0;
  for (auto _ : state) {
    CountingContractWalker<> walker(path.c_str());
    if (!walker.walk()) state.SkipWithError("the contract walker failed on the generated file");
    events = walker.events;
    benchmark::DoNotOptimize(walker.sum + walker.calls);
  }
  setfigures(state, path, events);
}

// The merged contract walker in the order of a walk made before the clock
// runs: what the merged reader's contract costs on the file whatever way of
// ordering the tracks a reader uses.
void mergedcontractreplay(benchmark::State& state, bool dense) {
  const std::string& path = benchfile(dense);
  MergedContractWalker::Record visits;
  {
    CountingContractWalker<MergedContractWalker> planner(path.c_str());
    if (!planner.walk(&visits)) state.SkipWithError("the merged contract walker failed on the generated file");
  }
  uint64_t events = 0;
  for (auto _ : state) {
    CountingContractWalker<MergedContractWalker> walker(path.c_str());
    if (!walker.walk(nullptr, &visits)) state.SkipWithError("the merged contract walker failed on the generated file");
    events = walker.events;
    benchmark::DoNotOptimize(walker.sum + walker.calls);
  }
  setfigures(state, path, events);
}

void walker(benchmark::State& state, bool dense) { walk(state, dense, NoSink()); }

void callingwalker(benchmark::State& state, bool dense) {
  CountingSink counter;
  EventSink* to = &counter;
  benchmark::DoNotOptimize(to);
  walk(state, dense, CallSink{to});
  benchmark::DoNotOptimize(counter.sum);
}

BENCHMARK_CAPTURE(countingreader, dense, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(latecountingreader, dense, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(eventreader, dense, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walker, dense, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(callingwalker, dense, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(contractwalker, dense, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mergedreader, dense, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mergedcontractreplay, dense, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(countingreader, notes, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(latecountingreader, notes, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(eventreader, notes, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walker, notes, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(callingwalker, notes, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(contractwalker, notes, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mergedreader, notes, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mergedcontractreplay, notes, false)->Unit(benchmark::kMillisecond);

template <bool Late>
int countonce(const char* path) {
  CountingReader<Late> reader(path);
  int result = reader.readfile();
  std::printf("readfile %d: %llu events, %llu other callbacks, %llu errors, %llu warnings\n", result,
              static_cast<unsigned long long>(reader.events), static_cast<unsigned long long>(reader.calls),
              static_cast<unsigned long long>(reader.errors), static_cast<unsigned long long>(reader.warnings));
  return result == 1 && reader.errors == 0 ? 0 : 1;
}

// The same through the typed event: for instruction counts of the two
// (valgrind --tool=callgrind reader_bench --count[-events] FILE).
int counteventsonce(const char* path) {
  EventCountingReader reader(path);
  int result = reader.readfile();
  std::printf("readfile %d: %llu events and callbacks, %llu errors, %llu warnings\n", result,
              static_cast<unsigned long long>(reader.events), static_cast<unsigned long long>(reader.errors),
              static_cast<unsigned long long>(reader.warnings));
  return result == 1 && reader.errors == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before Google Benchmark sees the arguments.
  if (argc == 3 && std::strcmp(argv[1], "--count") == 0) return countonce<false>(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--count-lateclock") == 0) return countonce<true>(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--count-events") == 0) return counteventsonce(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--walk") == 0) {
    // The bare walker as a whole program, the front ends' baseline.
    Walker<> walker(argv[2]);
    bool walked = walker.walk();
    std::printf("walk %d: %llu events\n", walked, static_cast<unsigned long long>(walker.events));
    return walked ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--contract-walk") == 0) {
    CountingContractWalker<> walker(argv[2]);
    bool walked = walker.walk();
    std::printf("contract walk %d: %llu events, %llu other callbacks, %llu warnings\n", walked,
                static_cast<unsigned long long>(walker.events), static_cast<unsigned long long>(walker.calls),
                static_cast<unsigned long long>(walker.warnings));
    return walked ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--write-dense") == 0) {
    writedense(argv[2]);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--write-notes") == 0) {
    writenotes(argv[2]);
    return 0;
  }
  // The reader against the bare walker, and the walker that calls back for
  // every delta and event: how much of the gap the callbacks alone explain.
  return runbenchmarks(argc, argv,
                       {{"reader / walker, dense", "countingreader/dense", "walker/dense", 1.6},
                        {"reader (lateclock) / walker, dense", "latecountingreader/dense", "walker/dense", 1.6},
                        {"reader / walker, notes only", "countingreader/notes", "walker/notes", 2.0},
                        {"reader (lateclock) / walker, notes only", "latecountingreader/notes", "walker/notes", 2.0},
                        {"calling walker / walker, dense", "callingwalker/dense", "walker/dense", 1.6},
                        {"calling walker / walker, notes only", "callingwalker/notes", "walker/notes", 2.0},
                        {"contract walker / walker, dense", "contractwalker/dense", "walker/dense", 1.6},
                        {"contract walker / walker, notes only", "contractwalker/notes", "walker/notes", 2.0},
                        {"reader (lateclock) / contract walker, dense", "latecountingreader/dense",
                         "contractwalker/dense", 1.0},
                        {"reader (lateclock) / contract walker, notes", "latecountingreader/notes",
                         "contractwalker/notes", 1.0},
                        {"merged / plain reader (lateclock), dense", "mergedreader/dense",
                         "latecountingreader/dense", 1.5},
                        {"merged / plain reader (lateclock), notes", "mergedreader/notes",
                         "latecountingreader/notes", 1.5},
                        {"merged contract, order free / plain, dense", "mergedcontractreplay/dense",
                         "latecountingreader/dense", 1.5},
                        {"merged contract, order free / plain, notes", "mergedcontractreplay/notes",
                         "latecountingreader/notes", 1.5},
                        {"merged / merged contract, order free, dense", "mergedreader/dense",
                         "mergedcontractreplay/dense", 1.0},
                        {"merged / merged contract, order free, notes", "mergedreader/notes",
                         "mergedcontractreplay/notes", 1.0}});
}
