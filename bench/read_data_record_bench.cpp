// How fast the reports' pass over the data files is: ReadDataRecord over a generated data
// folder of 1,000,000 records in 8 files, against `wc -l` over the same files, measured in
// the same run. The ratio of the two times is printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/DataFileGenerator.h"
#include "monitor/MainForm.h"
#include "platform/SimpleEvent.h"

extern char** environ;

namespace {

constexpr int kRecords = 1'000'000;
constexpr int kFiles = 8;
constexpr const char* kReadName = "ReadDataRecord/1M_records_8_files";
constexpr const char* kWcName = "wc_l/1M_records_8_files";

// One pass as the tally makes it: under the data lock, every file from its first line to
// the false result, skipping invalid lines.
void ReadDataFolder(benchmark::State& state, const std::vector<std::string>& files) {
  TfrmMain form;
  form.dataLock = std::make_unique<platform::TSimpleEvent>(true);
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

// `wc -l` over the same files, as a process of its own (its output discarded).
void CountLinesWithWc(benchmark::State& state, const std::vector<std::string>& files) {
  std::vector<std::string> words{"wc", "-l"};
  words.insert(words.end(), files.begin(), files.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "wc", &actions, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("wc -l failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The console report, and at the end the ratio of the reader's time to wc's (the fastest
// iteration time of each).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      const std::string name = run.run_name.function_name;
      auto [it, inserted] = fastest_.emplace(name, seconds);
      if (!inserted && seconds < it->second) it->second = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto read = fastest_.find(kReadName);
    const auto wc = fastest_.find(kWcName);
    if (read == fastest_.end() || wc == fastest_.end()) return;
    std::printf("\nReadDataRecord: %.0f records/s; time ReadDataRecord / wc -l = %.2f (%.1f ms / %.1f ms)\n",
                kRecords / read->second, read->second / wc->second, read->second * 1e3, wc->second * 1e3);
  }

 private:
  std::map<std::string, double> fastest_;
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
  benchmark::RegisterBenchmark(kReadName, ReadDataFolder, files)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(kWcName, CountLinesWithWc, files)->Unit(benchmark::kMillisecond)->UseRealTime();

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(root);
  return 0;
}
