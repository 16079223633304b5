// Throughput of the merged walk against the plain track-by-track reader on a
// dense generated 17-track file, both with callbacks that only count, and
// against the contract walkers (bench/walker.h), which do only what the
// two readers' contracts ask. The argument is the file size in MB; the
// peak resident size is reported to show that memory does not grow with
// the file.
#include <benchmark/benchmark.h>

#include <notaflux/smfmergedreader.h>
#include <notaflux/smfreader.h>
#include <notaflux/smfwriter.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include <unistd.h>

#include "ratios.h"
#include "walker.h"

namespace {

template <class Base>
class Counting : public Base {
public:
  using Base::Base;
  long events = 0;
  void noteon(int16_t, int16_t, int16_t) override { events++; }
  void noteoff(int16_t, int16_t, int16_t) override { events++; }
  void control(int16_t, int16_t, int16_t) override { events++; }
  void program(int16_t, int16_t) override { events++; }
  void pitchbend(int16_t, int16_t) override { events++; }
  void tempo(int32_t) override { events++; }
  void endoftrack() override { events++; }
};

// Generated files, removed at exit with their directory.
class Files {
public:
  ~Files() {
    for (auto& entry : paths_) std::remove(entry.second.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }

  const std::string& get(int megabytes) {
    std::string& path = paths_[megabytes];
    if (path.empty()) {
      if (dir_.empty()) {
        char pattern[] = "/tmp/merged-bench-XXXXXX";
        if (mkdtemp(pattern)) dir_ = pattern;
      }
      path = dir_ + "/dense" + std::to_string(megabytes) + ".mid";
      write(path, static_cast<int32_t>(megabytes) << 20);
    }
    return path;
  }

private:
  // 17 tracks of equal size, one channel each (the last shares channel 0),
  // notes under running status with deltas of 0 to 3 ticks, a controller
  // now and then and a tempo change in the first track.
  static void write(const std::string& path, int32_t size) {
    SmfWriter w(path.c_str());
    std::mt19937 rng(17);
    w.header(1, 17, 480);
    const int32_t pertrack = size / 17 + 1;
    for (int t = 0; t < 17; t++) {
      w.track();
      const int32_t end = w.getpos() + pertrack;
      const int16_t channel = static_cast<int16_t>(t % 16);
      while (w.getpos() < end) {
        uint32_t r = rng();
        w.time(r & 3);
        int16_t note = static_cast<int16_t>(36 + ((r >> 2) % 48));
        switch ((r >> 8) % 16) {
          case 0: w.control(channel, 7, static_cast<int16_t>((r >> 12) & 0x7F)); break;
          case 1:
            if (t == 0) w.tempo(400000 + ((r >> 12) & 0xFFFF));
            else w.pitchbend(channel, static_cast<int16_t>((r >> 12) & 0x3FFF));
            break;
          case 2: case 3: case 4: case 5: case 6: case 7: w.noteoff(channel, note, 0); break;
          default: w.noteon(channel, note, static_cast<int16_t>(1 + ((r >> 12) % 127))); break;
        }
      }
      w.endtrack();
    }
  }

  std::string dir_;
  std::map<int, std::string> paths_;
};

Files files;

long peakresidentkb() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

template <class Reader>
void readall(benchmark::State& state) {
  const std::string& path = files.get(static_cast<int>(state.range(0)));
  long bytes = 0, events = 0;
  for (auto _ : state) {
    Counting<Reader> reader(path.c_str());
    if (reader.readfile() != 1) state.SkipWithError("readfile failed");
    bytes += reader.midilength();
    events = reader.events;
  }
  state.SetBytesProcessed(bytes);
  state.counters["events"] = static_cast<double>(events);
  state.counters["peakrss_kb"] = static_cast<double>(peakresidentkb());
}

void BM_PlainReader(benchmark::State& state) { readall<SmfReader>(state); }
void BM_MergedReader(benchmark::State& state) { readall<SmfMergedReader>(state); }

// The bare walker over the same file, track after track.
void BM_Walker(benchmark::State& state) {
  const std::string& path = files.get(static_cast<int>(state.range(0)));
  long events = 0;
  for (auto _ : state) {
    Walker<> walker(path.c_str());
    if (!walker.walk()) state.SkipWithError("the walker failed");
    benchmark::DoNotOptimize(walker.sum);
    events = static_cast<long>(walker.events);
  }
  state.counters["events"] = static_cast<double>(events);
}

// The contract walkers with the same callbacks as Counting (the others
// count nothing), time() left out as the readers leave it out.
template <class Base>
class CountingContract : public Base {
public:
  explicit CountingContract(const char* path) : Base(path, false) {}
  long calls = 0;
  void time(int32_t) override {}
  void noteon(int16_t, int16_t, int16_t) override { calls++; }
  void noteoff(int16_t, int16_t, int16_t) override { calls++; }
  void polyaftertouch(int16_t, int16_t, int16_t) override {}
  void control(int16_t, int16_t, int16_t) override { calls++; }
  void shorthand(int16_t, int16_t, int16_t) override {}
  void program(int16_t, int16_t) override { calls++; }
  void aftertouch(int16_t, int16_t) override {}
  void pitchbend(int16_t, int16_t) override { calls++; }
  void other(int16_t) override {}
  void progress(int16_t) override {}
  void warning(const char*) override {}
};

template <class Walk>
void contractwalk(benchmark::State& state) {
  const std::string& path = files.get(static_cast<int>(state.range(0)));
  long events = 0;
  for (auto _ : state) {
    CountingContract<Walk> walker(path.c_str());
    if (!walker.walk()) state.SkipWithError("the contract walker failed");
    benchmark::DoNotOptimize(walker.calls);
    events = static_cast<long>(walker.events);
  }
  state.counters["events"] = static_cast<double>(events);
}

void BM_ContractWalker(benchmark::State& state) { contractwalk<ContractWalker>(state); }
void BM_MergedContractWalker(benchmark::State& state) { contractwalk<MergedContractWalker>(state); }

// The merged contract walker in an order written down before the clock
// runs: the merged contract without the cost of finding the order.
void BM_MergedContractReplay(benchmark::State& state) {
  const std::string& path = files.get(static_cast<int>(state.range(0)));
  MergedContractWalker::Record visits;
  {
    CountingContract<MergedContractWalker> planner(path.c_str());
    if (!planner.walk(&visits)) state.SkipWithError("the contract walker failed");
  }
  long events = 0;
  for (auto _ : state) {
    CountingContract<MergedContractWalker> walker(path.c_str());
    if (!walker.walk(nullptr, &visits)) state.SkipWithError("the contract walker failed");
    benchmark::DoNotOptimize(walker.calls);
    events = static_cast<long>(walker.events);
  }
  state.counters["events"] = static_cast<double>(events);
}

BENCHMARK(BM_PlainReader)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergedReader)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walker)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContractWalker)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergedContractWalker)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergedContractReplay)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The contract walkers say what any reader keeping these contracts
  // costs at the least: the merged one with its order found for free
  // still against the plain reader as it stands.
  return runbenchmarks(argc, argv,
                       {{"merged / plain reader, 64 MB", "BM_MergedReader/64", "BM_PlainReader/64", 1.5},
                        {"merged / walker, 64 MB", "BM_MergedReader/64", "BM_Walker/64", 2.4},
                        {"plain reader / walker, 64 MB", "BM_PlainReader/64", "BM_Walker/64", 1.6},
                        {"contract walker / walker, 64 MB", "BM_ContractWalker/64", "BM_Walker/64", 1.6},
                        {"merged contract, order free / plain reader", "BM_MergedContractReplay/64",
                         "BM_PlainReader/64", 1.5},
                        {"merged reader / merged contract, order free", "BM_MergedReader/64",
                         "BM_MergedContractReplay/64", 1.0},
                        {"merged reader / merged contract, heap order", "BM_MergedReader/64",
                         "BM_MergedContractWalker/64", 1.0},
                        {"plain reader / contract walker, 64 MB", "BM_PlainReader/64", "BM_ContractWalker/64",
                         1.0}});
}
