// Writing speed of SmfWriter against a plain fwrite of the same bytes.
//
// Writer/N writes one track of N note events (note-on / note-off pairs with
// small deltas, all under running status) into a file of a temporary
// directory. Fwrite/N writes the bytes of that very file, prepared in
// memory, with one fwrite. Bare/B/N writes the same file without the
// library: the events encoded by hand (delta as a variable-length quantity,
// running status) into a buffer of B bytes that goes out with fwrite
// whenever it is nearly full, the track length filled in at the end. That is
// about the least any writer that is called once per event can do, so
// writer / bare encoder is the library's own share of the gap to one fwrite
// and bare encoder / fwrite the share that no such writer avoids. All
// report bytes per second. The writer's
// memory is its 1024-byte window whatever the file's size: the maxrss_kB
// counter of Writer/10000000 and Writer/40000000 (peak resident set, taken
// before any prepared buffer exists) stays the same.
#include <benchmark/benchmark.h>

#include "ratios.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <notaflux/smfwriter.h>

namespace {

class ScratchDir {
public:
  ScratchDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/notaflux-writer-bench-XXXXXX";
    if (char* made = mkdtemp(pattern.data())) dir_ = made;
  }
  ~ScratchDir() {
    std::remove(path().c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  bool ok() const { return !dir_.empty(); }
  std::string path() const { return dir_ + "/out.mid"; }

private:
  std::string dir_;
};

const ScratchDir& scratch() {
  static ScratchDir dir;
  return dir;
}

// Event pair k (events i = 2k and 2k + 1) is note 36 + i % 48 with the
// deltas i % 7 and 1 + i % 5. The pattern repeats after 840 pairs, which are
// prepared before the clock runs, as the baseline's bytes are, so that the
// timed loop does the writer's work and no divisions of its own.
struct Pair {
  uint32_t ondelta;
  uint32_t offdelta;
  int16_t note;
};

struct Pattern {
  static constexpr int32_t size = 840;
  Pair pairs[size];
  Pattern() : pairs() {
    for (int32_t k = 0; k < size; ++k) {
      const int32_t i = 2 * k;
      pairs[k] = Pair{static_cast<uint32_t>(i % 7), static_cast<uint32_t>(1 + i % 5), static_cast<int16_t>(36 + i % 48)};
    }
  }
};

const Pattern& pattern() {
  static const Pattern made;
  return made;
}

// Writes the benchmark's track; returns the file's size, or -1.
long writetrack(const std::string& path, int64_t events) {
  SmfWriter w(path.c_str());
  if (w.file() == nullptr) return -1;
  w.header(0, 0, 384);
  w.track();
  const Pair* const pairs = pattern().pairs;
  int32_t next = 0;
  for (int64_t i = 0; i < events; i += 2) {
    const Pair& pair = pairs[next];
    next = next + 1 < Pattern::size ? next + 1 : 0;
    w.time(pair.ondelta);
    w.noteon(0, pair.note, 100);
    w.time(pair.offdelta);
    w.noteoff(0, pair.note, 0);
  }
  const long size = w.midilength();
  w.finish();
  return size;
}

long peakrsskb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void Writer(benchmark::State& state) {
  if (!scratch().ok()) {
    state.SkipWithError("cannot create a temporary directory");
    return;
  }
  long size = 0;
  for (auto _ : state) {
    size = writetrack(scratch().path(), state.range(0));
    if (size < 0) {
      state.SkipWithError("cannot create the output file");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.counters["file_bytes"] = static_cast<double>(size);
  state.counters["maxrss_kB"] = static_cast<double>(peakrsskb());
}

void Fwrite(benchmark::State& state) {
  if (!scratch().ok()) {
    state.SkipWithError("cannot create a temporary directory");
    return;
  }
  const std::string path = scratch().path();
  const long size = writetrack(path, state.range(0));
  std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
  FILE* in = std::fopen(path.c_str(), "rb");
  const bool prepared = in != nullptr && std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
  if (in != nullptr) std::fclose(in);
  if (size <= 0 || !prepared) {
    state.SkipWithError("cannot prepare the bytes");
    return;
  }
  for (auto _ : state) {
    FILE* out = std::fopen(path.c_str(), "wb");
    bool done = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out != nullptr && std::fclose(out) != 0) done = false;
    if (!done) {
      state.SkipWithError("write failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.counters["file_bytes"] = static_cast<double>(size);
}


// ---- the bare encoder ----

// A buffer of a fixed size over a file. The encoder keeps its write
// position in a local variable (stores through a byte pointer would make
// the compiler reload a member after every byte) and hands it to room(),
// which sends the buffer out with one fwrite when the longest event, 8
// bytes, might not fit.
class BareOut {
public:
  BareOut(FILE* file, size_t size) : file_(file), bytes_(size), flushat_(bytes_.data() + size - 8) {}
  uint8_t* start() { return bytes_.data(); }
  uint8_t* room(uint8_t* at) { return at > flushat_ ? flush(at) : at; }
  uint8_t* flush(uint8_t* at) {
    const size_t n = static_cast<size_t>(at - bytes_.data());
    ok_ = ok_ && std::fwrite(bytes_.data(), 1, n, file_) == n;
    written_ += static_cast<long>(n);
    return bytes_.data();
  }
  bool ok() const { return ok_; }
  long written() const { return written_; }

private:
  FILE* file_;
  std::vector<uint8_t> bytes_;
  uint8_t* flushat_;
  long written_ = 0;
  bool ok_ = true;
};

uint8_t* putbig32(uint8_t* p, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) *p++ = static_cast<uint8_t>(value >> shift);
  return p;
}

// A delta of more than one byte, which the pattern never has.
uint8_t* putlongvarlen(uint8_t* p, uint32_t value) {
  int groups = 1;
  while (groups < 4 && (value >> (7 * groups)) != 0) ++groups;
  for (int i = groups - 1; i > 0; --i) *p++ = static_cast<uint8_t>(0x80 | ((value >> (7 * i)) & 0x7F));
  *p++ = static_cast<uint8_t>(value & 0x7F);
  return p;
}

inline uint8_t* putvarlen(uint8_t* p, uint32_t value) {
  if (value >= 0x80) return putlongvarlen(p, value);
  *p++ = static_cast<uint8_t>(value);
  return p;
}

// One note event under running status.
uint8_t* putnote(uint8_t* p, uint32_t delta, uint8_t status, uint8_t note, uint8_t velocity, uint8_t& running) {
  p = putvarlen(p, delta);
  if (status != running) *p++ = status;
  running = status;
  *p++ = note;
  *p++ = velocity;
  return p;
}

// The benchmark's file, as writetrack writes it, through a buffer of
// buffersize bytes; returns the file's size, or -1.
long baretrack(const std::string& path, int64_t events, size_t buffersize) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return -1;
  // The standard I/O buffer that the writer gives the file it creates, so
  // that both hand the system writes of the same size (each write is a
  // system call, and their number shows in the time).
  std::vector<char> stdiobuffer(262144);
  std::setvbuf(file, stdiobuffer.data(), _IOFBF, stdiobuffer.size());
  BareOut out(file, buffersize);
  static const uint8_t head[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 128, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
  uint8_t* p = static_cast<uint8_t*>(std::memcpy(out.start(), head, sizeof head)) + sizeof head;
  const Pair* const pairs = pattern().pairs;
  int32_t next = 0;
  uint8_t running = 0;
  for (int64_t i = 0; i < events; i += 2) {
    const Pair& pair = pairs[next];
    next = next + 1 < Pattern::size ? next + 1 : 0;
    const uint8_t note = static_cast<uint8_t>(pair.note);
    p = putnote(out.room(p), pair.ondelta, 0x90, note, 100, running);
    p = putnote(out.room(p), pair.offdelta, 0x90, note, 0, running);
  }
  static const uint8_t endoftrack[] = {0, 0xFF, 0x2F, 0};
  p = static_cast<uint8_t*>(std::memcpy(out.room(p), endoftrack, sizeof endoftrack)) + sizeof endoftrack;
  out.flush(p);
  const long size = out.written();
  uint8_t length[4];
  putbig32(length, static_cast<uint32_t>(size - static_cast<long>(sizeof head)));
  bool done = out.ok() && std::fseek(file, sizeof head - 4, SEEK_SET) == 0 &&
              std::fwrite(length, 1, sizeof length, file) == sizeof length;
  if (std::fclose(file) != 0) done = false;
  return done ? size : -1;
}

std::vector<uint8_t> filebytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* in = std::fopen(path.c_str(), "rb")) {
    uint8_t piece[1 << 16];
    for (size_t n; (n = std::fread(piece, 1, sizeof piece, in)) > 0;) bytes.insert(bytes.end(), piece, piece + n);
    std::fclose(in);
  }
  return bytes;
}

void Bare(benchmark::State& state) {
  if (!scratch().ok()) {
    state.SkipWithError("cannot create a temporary directory");
    return;
  }
  const std::string path = scratch().path();
  const size_t buffersize = static_cast<size_t>(state.range(0));
  const int64_t events = state.range(1);
  // Held to the writer's bytes, so that both do the same work.
  const bool same = writetrack(path, events) > 0 && [&] {
    const std::vector<uint8_t> written = filebytes(path);
    return baretrack(path, events, buffersize) > 0 && filebytes(path) == written;
  }();
  if (!same) {
    state.SkipWithError("the bare encoder's file is not the writer's");
    return;
  }
  long size = 0;
  for (auto _ : state) {
    size = baretrack(path, events, buffersize);
    if (size < 0) {
      state.SkipWithError("write failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.counters["file_bytes"] = static_cast<double>(size);
}

}  // namespace

// Wall time for all: the kernel's share of getting the bytes into the file
// belongs to the cost of writing it, and thread CPU time would hide waits.
BENCHMARK(Writer)->Arg(10000000)->Arg(40000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Fwrite)->Arg(10000000)->Arg(40000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Bare)
    ->ArgNames({"buffer", "events"})
    ->ArgsProduct({{1024, 65536}, {10000000, 40000000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The ratios for each run length: the writer over one fwrite and over the
// bare encoder, and the bare encoder over one fwrite.
std::vector<Ratio> ratios() {
  struct Run {
    const char* events;
    const char* label;
  };
  std::vector<Ratio> all;
  for (const Run& run : {Run{"10000000", "10 MB"}, Run{"40000000", "40 MB"}}) {
    const std::string writer = std::string("Writer/") + run.events + "/real_time";
    const std::string fwrite = std::string("Fwrite/") + run.events + "/real_time";
    all.push_back({std::string("writer / fwrite, ") + run.label, writer, fwrite, 1.2});
    for (const char* buffer : {"1024", "65536"}) {
      const std::string bare = std::string("Bare/buffer:") + buffer + "/events:" + run.events + "/real_time";
      const std::string name = std::string("bare encoder ") + (buffer[0] == '1' ? "1 KB" : "64 KB");
      all.push_back({"writer / " + name + ", " + run.label, writer, bare, 1.2});
      all.push_back({name + " / fwrite, " + run.label, bare, fwrite, 1.2});
    }
  }
  return all;
}

int main(int argc, char** argv) { return runbenchmarks(argc, argv, ratios()); }
