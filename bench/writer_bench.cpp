// Writing speed of SmfWriter against a plain fwrite of the same bytes.
//
// Writer/N writes one track of N note events (note-on / note-off pairs with
// small deltas, all under running status) into a file of a temporary
// directory. Fwrite/N writes the bytes of that very file, prepared in
// memory, with one fwrite. Both report bytes per second. The writer's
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

}  // namespace

// Wall time for both: the kernel's share of getting the bytes into the file
// belongs to the cost of writing it, and thread CPU time would hide waits.
BENCHMARK(Writer)->Arg(10000000)->Arg(40000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Fwrite)->Arg(10000000)->Arg(40000000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  return runbenchmarks(argc, argv,
                       {{"writer / fwrite, 10 MB", "Writer/10000000/real_time", "Fwrite/10000000/real_time", 1.2},
                        {"writer / fwrite, 40 MB", "Writer/40000000/real_time", "Fwrite/40000000/real_time", 1.2}});
}
