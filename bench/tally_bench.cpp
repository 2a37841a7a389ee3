// How fast the monthly tally is: the tally window's pass for one printer and one month
// over a generated data folder of 1,000,000 records in 8 files, against `wc -l` over the
// same files and an awk one-liner that makes the same tally, measured in the same run.
#include <benchmark/benchmark.h>

#include <QComboBox>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/BenchSupport.h"
#include "bench/DataFileGenerator.h"
#include "monitor/MainForm.h"
#include "reports/PrintCalc.h"

namespace {

using bench::kFiles;
using bench::kRecords;
constexpr const char* kTallyName = "Tally/one_printer_one_month";
constexpr const char* kWcName = "wc_l/1M_records_8_files";
constexpr const char* kAwkName = "awk/one_printer_one_month";
constexpr int kMonthKey = 2026 * 12 + 3;  // March 2026
constexpr const char* kMonthStamp = "202603";

// The same tally in awk: per computer, the printed counts of the printer's records of the
// month, and the total.
std::string AwkProgram(const std::string& printer) {
  return "$3 == \"" + printer + "\" && substr($2, 1, 6) == \"" + kMonthStamp +
         "\" { sum[$4] += $7; total += $7 } END { print total; for (name in sum) print name, sum[name] }";
}

void TallyInWindow(benchmark::State& state, TfrmPrintCalc* window) {
  for (auto _ : state) window->btnCalcClick();
  if (window->calcCount == 0) state.SkipWithError("the tally found nothing");
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void CountLinesWithWc(benchmark::State& state, const std::vector<std::string>& files) {
  bench::RunCommandOverFiles(state, {"wc", "-l"}, files, kRecords);
}

void TallyWithAwk(benchmark::State& state, const std::vector<std::string>& files) {
  bench::RunCommandOverFiles(state, {"awk", "-F,", AwkProgram(bench::kPrinters[0])}, files, kRecords);
}

}  // namespace

void bench::Run() {
  const bench::DataFolderRun data(kRecords, kFiles);
  const std::vector<std::string>& files = data.files();
  bench::MainFormOverData monitor(data);
  monitor.form.printerCount = 1;
  monitor.form.printerNames[0] = bench::kPrinters[0];
  TfrmPrintCalc window;
  window.pnlYaerMonth->Tag = kMonthKey;
  window.show();
  window.SetPrinterItemIndex(0);

  benchmark::RegisterBenchmark(kTallyName, TallyInWindow, &window)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(kWcName, CountLinesWithWc, files)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(kAwkName, TallyWithAwk, files)->Unit(benchmark::kMillisecond)->UseRealTime();
  bench::RunBenchmarks({{kTallyName, kWcName}, {kTallyName, kAwkName}});
  std::printf("tally total %d over %d entries\n", window.calcTotal, window.calcCount);
  window.hide();
}
