#pragma once
#include <string>
#include <utility>
#include <vector>

// The one main of the benchmark programs that need the application object
// (bench/BenchMain.cpp): the offscreen platform unless another is asked for, the
// QApplication and Google Benchmark's flags, then the program's own bench::Run. What Run
// makes lives while it runs the benchmarks and ends before the application object does.
namespace bench {

// Each of those programs defines it: registers what BENCHMARK has not, and runs them.
void Run();

// Pairs of benchmark names, measured and reference.
using Ratios = std::vector<std::pair<std::string, std::string>>;

// Runs the registered benchmarks with the console report, ending with each pair's ratio of
// the median times (the fastest iteration's when a benchmark ran without repetitions).
void RunBenchmarks(const Ratios& ratios = {});

}  // namespace bench
