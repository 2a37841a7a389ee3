// The main of every benchmark program that needs the application object (bench/BenchMain.h).
#include "bench/BenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace bench {
namespace {

// The console report, and at the end each listed ratio of two benchmarks' median times
// (the fastest iteration time when a benchmark ran without repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(Ratios ratios) : ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Errored runs and runs with no iterations give no time, and skipping them keeps the
      // division below from dividing by zero.
      if (run.error_occurred || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") median_[name] = seconds;
        continue;
      }
      // emplace stores the first time reported for a new name; a later repetition of the same
      // benchmark replaces it only when faster.
      auto [it, inserted] = fastest_.emplace(name, seconds);
      if (!inserted && seconds < it->second) it->second = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    for (const auto& [measured, reference] : ratios_) {
      const double a = Time(measured);
      const double b = Time(reference);
      // A name that was never reported gives 0 from Time, so that pair prints no line instead of
      // dividing by zero.
      if (a <= 0 || b <= 0) continue;
      std::printf("%s / %s = %.2f (%.1f ms / %.1f ms)\n", measured.c_str(), reference.c_str(), a / b, a * 1e3, b * 1e3);
    }
  }

 private:
  // A median, from a run with repetitions, is used before the fastest iteration; 0 means the name
  // was never seen.
  double Time(const std::string& name) const {
    if (const auto it = median_.find(name); it != median_.end()) return it->second;
    if (const auto it = fastest_.find(name); it != fastest_.end()) return it->second;
    return 0;
  }

  Ratios ratios_;
  std::map<std::string, double> fastest_;
  std::map<std::string, double> median_;
};

}  // namespace

void RunBenchmarks(const Ratios& ratios) {
  // Without pairs, the library's default reporter runs and no ratio lines are printed.
  if (ratios.empty()) {
    benchmark::RunSpecifiedBenchmarks();
    return;
  }
  RatioReporter reporter(ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
}

}  // namespace bench

int main(int argc, char** argv) {
  // The last argument 0 leaves a QT_QPA_PLATFORM already in the environment as it is.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  // This runs after QApplication has taken the arguments it recognizes, so only what Qt left is
  // parsed for benchmark flags.
  benchmark::Initialize(&argc, argv);
  bench::Run();
  benchmark::Shutdown();
  return 0;
}
