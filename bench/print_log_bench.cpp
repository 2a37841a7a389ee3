// How fast the print-log viewer fills its grid: LoadPrintLog (read every data file under
// the data lock, format, sort, hand the lines to the grid's model) over a generated data
// folder of 1,000,000 records in 8 files, against `sort -f` of the same list lines in the
// same locale (the process's own), measured in the same run. At the end: the ratios of the
// median times and the process's peak resident memory against the size of the data files.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QLocale>
#include <QTableView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/BenchSupport.h"
#include "bench/DataFileGenerator.h"
#include "monitor/MainForm.h"
#include "reports/PrintLog.h"
#include "reports/PrintLogList.h"

namespace {

using bench::kFiles;
using bench::kRecords;
constexpr const char* kViewerName = "LoadPrintLog/1M_records_8_files";
constexpr const char* kShowName = "ShowPrintLog/1M_records_8_files";
constexpr const char* kSortName = "sort_f/1M_lines";

double PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The viewer's list lines of every record, one a line, written a file at a time so that
// this process never holds them all (its peak memory is the viewer's).
void WriteListLines(TfrmMain& form, const std::vector<std::string>& files, const std::string& out) {
  std::ofstream list(out, std::ios::binary);
  for (const std::string& file : files) {
    PrintLogList lines;
    for (bool first = true; form.ReadDataRecord(first, false, file); first = false) {
      if (form.readRecord.jobId != -1) lines.Add(form.readRecord);
    }
    for (size_t i = 0; i < lines.Count(); ++i) list << lines[i] << '\n';
  }
}

void LoadViewer(benchmark::State& state) {
  TfrmPrintLog window;
  for (auto _ : state) {
    window.LoadPrintLog();
    if (window.StringGrid1->model()->rowCount() != kRecords) state.SkipWithError("not every record was listed");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The whole showing as the user meets it: centring, the load, laying out and painting the
// window, then closing it.
void ShowViewer(benchmark::State& state) {
  TfrmPrintLog window;
  for (auto _ : state) {
    window.show();
    QApplication::processEvents();
    window.close();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// `sort -f` of the list lines as a process of its own, its output discarded.
void SortLines(benchmark::State& state, const std::string& listFile) {
  bench::RunCommandOverFiles(state, {"sort", "-f"}, {listFile}, kRecords);
}

}  // namespace

void bench::Run() {
  const bench::DataFolderRun data(kRecords, kFiles);
  const std::vector<std::string>& files = data.files();
  double dataBytes = 0;
  for (const std::string& file : files) dataBytes += static_cast<double>(std::filesystem::file_size(file));

  bench::MainFormOverData monitor(data);
  const std::string listFile = data.folder() + "/../list.txt";
  WriteListLines(monitor.form, files, listFile);

  benchmark::RegisterBenchmark(kViewerName, LoadViewer)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(kShowName, ShowViewer)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(kSortName, SortLines, listFile)->Unit(benchmark::kMillisecond)->UseRealTime();

  std::printf("locale %s; before the first load: peak resident memory %.0f MiB\n",
              QLocale::system().name().toStdString().c_str(), PeakResidentMiB());
  bench::RunBenchmarks({{kViewerName, kSortName}, {kShowName, kSortName}});
  const double dataMiB = dataBytes / (1024.0 * 1024.0);
  const double peak = PeakResidentMiB();
  std::printf("peak resident memory %.0f MiB for %.0f MiB of data files: %.2f x\n", peak, dataMiB, peak / dataMiB);
}
