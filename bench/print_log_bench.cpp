// How fast the print-log viewer fills its grid: LoadPrintLog (read every data file under
// the data lock, format, sort, hand the lines to the grid's model) over a generated data
// folder of 1,000,000 records in 8 files, against `sort -f` of the same list lines in the
// same locale (the process's own), measured in the same run. At the end: the ratio of the
// median times and the process's peak resident memory against the size of the data files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QLocale>
#include <QTableView>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/DataFileGenerator.h"
#include "monitor/MainForm.h"
#include "platform/SimpleEvent.h"
#include "reports/PrintLog.h"
#include "reports/PrintLogList.h"

extern char** environ;

namespace {

constexpr int kRecords = 1'000'000;
constexpr int kFiles = 8;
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
  std::vector<std::string> words{"sort", "-f", listFile};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "sort", &actions, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("sort -f failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The console report, then the ratio of the viewer's median time to sort's, and the
// memory figures.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(double dataMiB) : dataMiB_(dataMiB) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      // With repetitions the median aggregate, else the single run.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && run.run_type != Run::RT_Iteration) continue;
      const double seconds = run.GetAdjustedRealTime() / 1e3;  // the benchmarks report milliseconds
      const std::string name = run.run_name.function_name;
      if (median || medians_.count(name) == 0) medians_[name] = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto viewer = medians_.find(kViewerName);
    const auto sort = medians_.find(kSortName);
    const std::string locale = QLocale::system().name().toStdString();
    if (viewer != medians_.end() && sort != medians_.end()) {
      std::printf("\nlocale %s: time LoadPrintLog / sort -f = %.2f (%.0f ms / %.0f ms)\n", locale.c_str(),
                  viewer->second / sort->second, viewer->second * 1e3, sort->second * 1e3);
    }
    const double peak = PeakResidentMiB();
    std::printf("peak resident memory %.0f MiB for %.0f MiB of data files: %.2f x\n", peak, dataMiB_, peak / dataMiB_);
  }

 private:
  double dataMiB_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // A private root, so that the form's registry reads touch no real hive.
  std::string root = (std::filesystem::temp_directory_path() / "vantorel-bench-XXXXXX").string();
  if (mkdtemp(root.data()) == nullptr) return 1;
  setenv("VANTOREL_ROOT", root.c_str(), 1);
  QApplication app(argc, argv);

  const std::vector<std::string> files = bench::GenerateDataFolder(root + "/data", kRecords, kFiles);
  double dataBytes = 0;
  for (const std::string& file : files) dataBytes += static_cast<double>(std::filesystem::file_size(file));

  TfrmMain form;
  form.dataLock = std::make_unique<platform::TSimpleEvent>(true);
  form.dataFileDirectory = root + "/data";
  frmMain = &form;
  const std::string listFile = root + "/list.txt";
  WriteListLines(form, files, listFile);

  benchmark::RegisterBenchmark(kViewerName, LoadViewer)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(kShowName, ShowViewer)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(kSortName, SortLines, listFile)->Unit(benchmark::kMillisecond)->UseRealTime();

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(dataBytes / (1024.0 * 1024.0));
  std::printf("before the first load: peak resident memory %.0f MiB\n", PeakResidentMiB());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  frmMain = nullptr;
  std::filesystem::remove_all(root);
  return 0;
}
