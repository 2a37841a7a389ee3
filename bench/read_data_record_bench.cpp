// How fast the reports' pass over the data files is: ReadDataRecord over a generated data
// folder of 1,000,000 records in 8 files, against `wc -l` over the same files, measured in
// the same run. The ratio of the two times is printed at the end.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/BenchSupport.h"
#include "monitor/MainForm.h"

namespace {

using bench::kFiles;
using bench::kRecords;
constexpr const char* kReadName = "ReadDataRecord/1M_records_8_files";
constexpr const char* kWcName = "wc_l/1M_records_8_files";

// One pass as the tally makes it: under the data lock, every file from its first line to
// the false result, skipping invalid lines. The form lives on from run to run, as the
// monitor's main form does.
void ReadDataFolder(benchmark::State& state, TfrmMain& form, const std::vector<std::string>& files) {
  for (auto _ : state) {
    int64_t valid = 0;
    int64_t printed = 0;
    form.LockData();
    for (const std::string& file : files) {
      for (bool first = true; form.ReadDataRecord(first, false, file); first = false) {
        if (form.readRecord.jobId == -1) continue;
        ++valid;
        printed += form.readRecord.printed;
      }
    }
    form.UnlockData();
    benchmark::DoNotOptimize(printed);
    if (valid != kRecords) state.SkipWithError("not every generated record was read as valid");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void CountLinesWithWc(benchmark::State& state, const std::vector<std::string>& files) {
  bench::RunCommandOverFiles(state, {"wc", "-l"}, files, kRecords);
}

}  // namespace

void bench::Run() {
  const bench::DataFolderRun data(kRecords, kFiles);
  const std::vector<std::string>& files = data.files();
  bench::MainFormOverData monitor(data);

  benchmark::RegisterBenchmark(kReadName, ReadDataFolder, std::ref(monitor.form), files)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(kWcName, CountLinesWithWc, files)->Unit(benchmark::kMillisecond)->UseRealTime();
  bench::RunBenchmarks({{kReadName, kWcName}});
}
