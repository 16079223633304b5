// The figures a benchmark program is there to give: the time of one of its
// benchmarks over another's (the library over a bare walker, a writer over
// one fwrite of the same bytes), printed after the usual table with the
// goal each is held to. The best time of each benchmark counts, so that
// --benchmark_repetitions steadies the ratios. A ratio whose benchmarks a
// filter left out is not printed.
#ifndef NOTAFLUX_BENCH_RATIOS_H
#define NOTAFLUX_BENCH_RATIOS_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

struct Ratio {
  std::string label;  // what the ratio says
  std::string over;   // the benchmark measured
  std::string under;  // its baseline
  double goal;        // the most the ratio should be
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
  explicit RatioReporter(std::vector<Ratio> ratios)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      auto found = best_.find(run.run_name.str());
      if (found == best_.end() || seconds < found->second) best_[run.run_name.str()] = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    bool heading = false;
    for (const Ratio& ratio : ratios_) {
      auto over = best_.find(ratio.over), under = best_.find(ratio.under);
      if (over == best_.end() || under == best_.end() || under->second <= 0) continue;
      if (!heading) std::printf("\n%-44s %7s %6s\n", "ratio (best times)", "today", "goal");
      heading = true;
      double value = over->second / under->second;
      std::printf("%-44s %7.2f %6.2f%s\n", ratio.label.c_str(), value, ratio.goal,
                  value <= ratio.goal ? "" : "  (above the goal)");
    }
    std::fflush(stdout);
  }

private:
  std::vector<Ratio> ratios_;
  std::map<std::string, double> best_;
};

// Google Benchmark's main with the ratios printed at the end.
inline int runbenchmarks(int argc, char** argv, std::vector<Ratio> ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

#endif
