// Loading a whole file into an SmfScore against the bare walker on the same
// file, single thread: the dense file of smfdense and the note-only file of
// reader_bench, side by side in one run. "scoretimes" loads the columns and
// computes their microsecond times (settimes() with its page helper
// thread); "scoretimesalone" the same on the calling thread only;
// "scorenotimes" loads them only;
// "readnotes" is the notes alone through the note reader. "scorewrite"
// writes a score of 2 M notes, "writerstraight" the same notes straight
// through SmfWriter.
//
//   score_bench DENSE NOTES [benchmark flags]   the benchmarks
//   score_bench --peak PATH                     loads PATH once, with times,
//                                               and prints the columns'
//                                               bytes, the file's and the
//                                               peak resident memory
//
// The files: smfdense DENSE 128 (134 MB), reader_bench --write-notes NOTES.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <notaflux/smfnotes.h>
#include <notaflux/smfscore.h>
#include <notaflux/smfwriter.h>

#include "ratios.h"
#include "walker.h"

namespace {

std::string densefile, notesfile;

void setfigures(benchmark::State& state, const std::string& path) {
  int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
  state.SetBytesProcessed(size * static_cast<int64_t>(state.iterations()));
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}

void walker(benchmark::State& state, const std::string* path) {
  for (auto _ : state) {
    Walker<> w(path->c_str());
    if (!w.walk()) state.SkipWithError("the walker failed");
    benchmark::DoNotOptimize(w.sum);
  }
  setfigures(state, *path);
}

template <bool Times, bool Helper = true>
void score(benchmark::State& state, const std::string* path) {
  for (auto _ : state) {
    std::unique_ptr<notaflux::SmfScore> s(new notaflux::SmfScore);
    s->setpagehelper(Helper);
    if (!s->load(path->c_str())) state.SkipWithError("the score did not load");
    if (Times) s->settimes();
    benchmark::DoNotOptimize(s->tracks().data());
    // The load is timed, not the release of its memory.
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  setfigures(state, *path);
}

// The notes alone the way the library gave them before: the note reader's
// merged walk, pairing and sort.
void readnotes(benchmark::State& state, const std::string* path) {
  for (auto _ : state) {
    std::vector<notaflux::SmfNote> notes;
    if (!notaflux::readnotes(path->c_str(), &notes)) state.SkipWithError("readnotes failed");
    benchmark::DoNotOptimize(notes.data());
  }
  setfigures(state, *path);
}

void scoretimes(benchmark::State& state, const std::string* path) { score<true>(state, path); }
void scorenotimes(benchmark::State& state, const std::string* path) { score<false>(state, path); }
void scoretimesalone(benchmark::State& state, const std::string* path) { score<true, false>(state, path); }

// Writing 2 M notes: straight through SmfWriter, and as a score loaded
// from the file that the straight writing made. Both write to the same
// scratch file.
const int32_t writenotecount = 2000000;

std::string scratchfile() {
  static const std::string path = (std::filesystem::temp_directory_path() / "notaflux-score-bench.mid").string();
  return path;
}

void writestraight(const char* path) {
  notaflux::SmfWriter w(path);
  w.header(1, 0, 96);
  w.track();
  uint32_t state = 12345;
  for (int32_t i = 0; i < writenotecount; ++i) {
    state = state * 1664525u + 1013904223u;
    int16_t key = static_cast<int16_t>(36 + (state >> 8) % 60);
    w.time(state >> 28);
    w.noteon(static_cast<int16_t>(i & 3), key, static_cast<int16_t>(1 + (state >> 12) % 127));
    w.time(1 + (state >> 20) % 48);
    w.noteoff(static_cast<int16_t>(i & 3), key, 0);
  }
}

void writerstraight(benchmark::State& state) {
  for (auto _ : state) writestraight(scratchfile().c_str());
  state.counters["notes"] = writenotecount;
}

void scorewrite(benchmark::State& state) {
  writestraight(scratchfile().c_str());
  notaflux::SmfScore score;
  if (!score.load(scratchfile().c_str())) state.SkipWithError("the score did not load");
  for (auto _ : state) {
    notaflux::SmfWriter w(scratchfile().c_str());
    score.write(w);
  }
  state.counters["notes"] = writenotecount;
}

BENCHMARK(writerstraight)->Unit(benchmark::kMillisecond);
BENCHMARK(scorewrite)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(walker, dense, &densefile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scoretimes, dense, &densefile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scoretimesalone, dense, &densefile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scorenotimes, dense, &densefile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readnotes, dense, &densefile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(walker, notes, &notesfile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scoretimes, notes, &notesfile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scoretimesalone, notes, &notesfile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scorenotimes, notes, &notesfile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readnotes, notes, &notesfile)->Unit(benchmark::kMillisecond);

int peak(const char* path) {
  notaflux::SmfScore s;
  int ok = s.load(path);
  s.settimes();
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  double columns = static_cast<double>(s.columnbytes());
  double file = static_cast<double>(std::filesystem::file_size(path));
  double resident = static_cast<double>(usage.ru_maxrss) * 1024;
  std::printf("load %d: columns %.1f MB, file %.1f MB, peak resident %.1f MB, peak / (columns + file) %.3f\n", ok,
              columns / 1e6, file / 1e6, resident / 1e6, resident / (columns + file));
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) return peak(argv[2]);
  if (argc < 3 || argv[1][0] == '-' || argv[2][0] == '-') {
    std::fprintf(stderr, "usage: score_bench DENSE NOTES [benchmark flags] | score_bench --peak PATH\n");
    return 2;
  }
  densefile = argv[1];
  notesfile = argv[2];
  for (int i = 3; i < argc; ++i) argv[i - 2] = argv[i];
  argc -= 2;
  return runbenchmarks(
      argc, argv,
      {{"score with times / walker, dense", "scoretimes/dense", "walker/dense", 1.5},
       {"score with times, one thread / walker, dense", "scoretimesalone/dense", "walker/dense", 1.5},
       {"score without times / walker, dense", "scorenotimes/dense", "walker/dense", 1.5},
       {"score with times / walker, notes only", "scoretimes/notes", "walker/notes", 1.5},
       {"score with times, one thread / walker, notes only", "scoretimesalone/notes", "walker/notes", 1.5},
       {"score without times / walker, notes only", "scorenotimes/notes", "walker/notes", 1.5},
       {"score with times / readnotes, dense", "scoretimes/dense", "readnotes/dense", 1.0},
       {"score with times / readnotes, notes only", "scoretimes/notes", "readnotes/notes", 1.0},
       {"score write / SmfWriter straight, 2 M notes", "scorewrite", "writerstraight", 1.2}});
}
