// What the main form's status poll costs: one read of "VantorelStatus" through the registry
// module, as each Timer1 tick makes it, on a hive that nobody changes meanwhile (an idle
// monitor). System calls per read: run under `strace -c -f` with a fixed count of reads,
// e.g. `strace -c -f build/bench/registry_status_read_bench --benchmark_filter=Fixed`.
#include <benchmark/benchmark.h>

#include "monitor/MainForm.h"
#include "shared/dmRegistry.h"
#include "support/TempRoot.h"

namespace {

void StatusRead(benchmark::State& state) {
  TdmRegistryCtl registry;
  registry.WriteInteger(platform::HKEY_LOCAL_MACHINE, kSettingKey, "VantorelStatus", 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(registry.ReadInteger(platform::HKEY_LOCAL_MACHINE, kSettingKey, "VantorelStatus"));
  }
}

}  // namespace

BENCHMARK(StatusRead);
BENCHMARK(StatusRead)->Name("StatusRead/Fixed1000")->Iterations(1000);

// It needs no application object, so it has a main of its own: a private root for the
// hives, removed at the end.
int main(int argc, char** argv) {
  const TempRoot root;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
