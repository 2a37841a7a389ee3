// How fast the options dialog's passes are over a generated data folder of 1,000,000
// records in 8 files, measured in the same run: the statistics against `wc -l` over the same
// files, and the deletion of the older half of the records against an awk filter that writes
// the same kept lines to new files and syncs them.
#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/BenchSupport.h"
#include "bench/DataFileGenerator.h"
#include "monitor/MainForm.h"
#include "reports/Option.h"

namespace {

namespace fs = std::filesystem;

using bench::kFiles;
using bench::kRecords;
constexpr const char* kStatisticsName = "Statistics/1M_records_8_files";
constexpr const char* kWcName = "wc_l/1M_records_8_files";
constexpr const char* kDeletionName = "Deletion/older_half";
constexpr const char* kAwkName = "awk_filter_and_sync/older_half";
// The generated records cover 2025 and 2026: up to December 2025 is the older half.
constexpr int kMonthKey = 2025 * 12 + 12;
constexpr const char* kAwkFilter =
    "awk -F, 'substr($2, 1, 6) > \"202512\" { print > (FILENAME \".kept\") }' \"$@\" && "
    "sync $(printf '%s.kept ' \"$@\")";

void Statistics(benchmark::State& state, TdlgOption* dialog) {
  for (auto _ : state) dialog->ShowDataFileStatistics();
  if (dialog->ledFileCount->text().toInt() != kFiles) state.SkipWithError("the statistics missed files");
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void CountLinesWithWc(benchmark::State& state, const std::vector<std::string>& files) {
  bench::RunCommandOverFiles(state, {"wc", "-l"}, files, kRecords);
}

// Each deletion works on fresh copies of the generated files, copied untimed.
void Deletion(benchmark::State& state, TdlgOption* dialog, const std::vector<std::string>& originals,
              const std::string& folder) {
  for (auto _ : state) {
    state.PauseTiming();
    for (const std::string& original : originals) {
      fs::copy_file(original, folder + "/" + fs::path(original).filename().string(),
                    fs::copy_options::overwrite_existing);
    }
    dialog->CheckBox1->setChecked(true);
    dialog->pnlYaerMonth->Tag = kMonthKey;
    state.ResumeTiming();
    dialog->OKBtnClick();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void FilterWithAwk(benchmark::State& state, const std::vector<std::string>& files) {
  bench::RunCommandOverFiles(state, {"sh", "-c", kAwkFilter, "sh"}, files, kRecords);
}

// The deletion must have kept exactly the lines that the awk filter kept.
bool SameKeptLines(const std::vector<std::string>& originals, const std::string& folder) {
  for (const std::string& original : originals) {
    const std::string kept = folder + "/" + fs::path(original).filename().string();
    std::FILE* a = std::fopen(kept.c_str(), "rb");
    std::FILE* b = std::fopen((original + ".kept").c_str(), "rb");
    bool same = a != nullptr && b != nullptr;
    for (int x = 0, y = 0; same && (x != EOF || y != EOF);) {
      x = std::fgetc(a);
      y = std::fgetc(b);
      same = x == y;
    }
    if (a != nullptr) std::fclose(a);
    if (b != nullptr) std::fclose(b);
    if (!same) return false;
  }
  return true;
}

}  // namespace

void bench::Run() {
  const bench::DataFolderRun data(kRecords, kFiles);
  const std::vector<std::string>& files = data.files();

  // The statistics read the generated folder; the deletion works in a folder of its own.
  bench::MainFormOverData monitor(data);
  TfrmMain& form = monitor.form;
  TdlgOption statistics;
  statistics.ledDataDirectoryName->setText(QString::fromStdString(data.folder()));
  const std::string work = data.folder() + "/../deletion";
  fs::create_directories(work);
  TdlgOption deletion;

  benchmark::RegisterBenchmark(kStatisticsName,
                               [&](benchmark::State& state) {
                                 form.dataFileDirectory = data.folder();
                                 Statistics(state, &statistics);
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(kWcName, CountLinesWithWc, files)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(
      kDeletionName,
      [&](benchmark::State& state) {
        form.dataFileDirectory = work;
        deletion.orgDataDirectory = work;
        deletion.ledDataDirectoryName->blockSignals(true);  // the folder is set, not taken over
        deletion.ledDataDirectoryName->setText(QString::fromStdString(work));
        Deletion(state, &deletion, files, work);
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(kAwkName, FilterWithAwk, files)->Unit(benchmark::kMillisecond)->UseRealTime();
  bench::RunBenchmarks({{kStatisticsName, kWcName}, {kDeletionName, kAwkName}});
  std::printf("the deletion kept the lines the awk filter kept: %s\n", SameKeptLines(files, work) ? "yes" : "NO");
}
