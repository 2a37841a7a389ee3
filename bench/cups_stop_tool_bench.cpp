// VantorelStop ending a running monitor, both built programs run as processes against a
// private CUPS scheduler with two queues (two watchers to stop), as a user runs them:
//   StopToolRun  the time from VantorelStop's start to its own exit (the iteration time), and
//                monitor_gone_s, from its start to the monitor's process having ended.
// Each repetition starts a fresh monitor and waits until it has written 0 to the status
// value and has had a moment to start its watchers.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "bench/BenchMain.h"
#include "shared/dmRegistry.h"
#include "support/BuiltProgram.h"
#include "support/CupsDaemon.h"
#include "support/TempRoot.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const char* const kSetting = "SOFTWARE\\Vantorel\\Setting";

bool WaitForStatus(TdmRegistryCtl& registry, int value) {
  const auto deadline = Clock::now() + 20s;
  while (registry.ReadInteger(platform::HKEY_LOCAL_MACHINE, kSetting, "VantorelStatus") != value) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void StopToolRun(benchmark::State& state) {
  // The programs are built beside the benchmark's own folder.
  setenv("VANTOREL_BUILD_DIR", QDir(QCoreApplication::applicationDirPath() + "/..").absolutePath().toUtf8().constData(),
         0);
  TempRoot root;
  CupsDaemon cups({"Q1", "Q2"});
  TdmRegistryCtl registry;
  if (!cups.started()) {
    state.SkipWithError("no private scheduler");
    return;
  }
  double monitorGone = 0;
  for (auto _ : state) {
    registry.WriteInteger(platform::HKEY_LOCAL_MACHINE, kSetting, "VantorelStatus", 2);
    BuiltProgram monitor("Vantorel");
    if (!WaitForStatus(registry, 0)) {
      state.SkipWithError("the monitor did not start");
      return;
    }
    std::this_thread::sleep_for(500ms);  // its watchers are up

    const Clock::time_point started = Clock::now();
    BuiltProgram stopTool("VantorelStop");
    // Polled in small steps, so that neither end is seen late.
    while (monitor.WaitForExit(1ms) == std::nullopt) {
      if (Clock::now() - started > 30s) break;
    }
    const Clock::time_point gone = Clock::now();
    while (stopTool.WaitForExit(1ms) == std::nullopt) {
      if (Clock::now() - started > 30s) break;
    }
    const Clock::time_point ended = Clock::now();
    if (monitor.Running() || stopTool.Running()) {
      state.SkipWithError("a program did not end");
      return;
    }
    monitorGone += Seconds(gone - started);
    state.SetIterationTime(Seconds(ended - started));
  }
  state.counters["monitor_gone_s"] = benchmark::Counter(monitorGone, benchmark::Counter::kAvgIterations);
}
BENCHMARK(StopToolRun)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The benchmarks are registered with BENCHMARK above.
void bench::Run() { bench::RunBenchmarks(); }
