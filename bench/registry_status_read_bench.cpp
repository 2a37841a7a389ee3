// What the main form's status poll costs: one read of "VantorelStatus" through the registry
// module, as each Timer1 tick makes it, on a hive that nobody changes meanwhile (an idle
// monitor). System calls per read: run under `strace -c -f` with a fixed count of reads,
// e.g. `strace -c -f build/bench/registry_status_read_bench --benchmark_filter=Fixed`.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "monitor/MainForm.h"
#include "shared/dmRegistry.h"

namespace {

// A private root for the hives, removed at the end.
class BenchRoot {
 public:
  BenchRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    setenv("VANTOREL_ROOT", path_.c_str(), 1);
  }
  ~BenchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::string path_;
};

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

int main(int argc, char** argv) {
  const BenchRoot root;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
