#pragma once
// What the data-file benchmarks share: a private root with generated data, other programs
// timed as processes of their own, and a report of each benchmark's time against a
// reference's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/DataFileGenerator.h"
#include "monitor/MainForm.h"
#include "platform/os/SimpleEvent.h"

extern char** environ;

namespace bench {

// The data every data-file benchmark reads: this many generated records in this many files.
inline constexpr int kRecords = 1'000'000;
inline constexpr int kFiles = 8;

// For the life of one benchmark program: a fresh VANTOREL_ROOT, so that the forms'
// registry reads touch no real hive, holding the generated data folder; the offscreen
// platform for the application object made after it.
class DataFolderRun {
 public:
  DataFolderRun(int records, int files) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    root_ = (std::filesystem::temp_directory_path() / "vantorel-bench-XXXXXX").string();
    if (mkdtemp(root_.data()) == nullptr) std::exit(1);
    setenv("VANTOREL_ROOT", root_.c_str(), 1);
    files_ = GenerateDataFolder(folder(), records, files);
  }
  ~DataFolderRun() { std::filesystem::remove_all(root_); }
  DataFolderRun(const DataFolderRun&) = delete;
  DataFolderRun& operator=(const DataFolderRun&) = delete;

  std::string folder() const { return root_ + "/data"; }
  const std::vector<std::string>& files() const { return files_; }

 private:
  std::string root_;
  std::vector<std::string> files_;
};

// The main form as the report windows find it over the generated data: its data lock free,
// its data folder the generated one, and frmMain pointing at it for the object's life.
class MainFormOverData {
 public:
  explicit MainFormOverData(const DataFolderRun& data) {
    form.dataLock = std::make_unique<platform::TSimpleEvent>(true);
    form.dataFileDirectory = data.folder();
    frmMain = &form;
  }
  ~MainFormOverData() { frmMain = nullptr; }
  MainFormOverData(const MainFormOverData&) = delete;
  MainFormOverData& operator=(const MainFormOverData&) = delete;

  TfrmMain form;
};

// Runs the command with the files as its last arguments once per iteration, its output
// discarded; `records` is what the files hold, for the items-per-second figure.
inline void RunCommandOverFiles(benchmark::State& state, std::vector<std::string> words,
                                const std::vector<std::string>& files, int records) {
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
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError((words[0] + " failed").c_str());
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetItemsProcessed(state.iterations() * records);
}

// The console report, and at the end each listed ratio of two benchmarks' median times
// (the fastest iteration time when a benchmark ran without repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<std::pair<std::string, std::string>> ratios) : ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") median_[name] = seconds;
        continue;
      }
      auto [it, inserted] = fastest_.emplace(name, seconds);
      if (!inserted && seconds < it->second) it->second = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    for (const auto& [measured, reference] : ratios_) {
      const double a = Time(measured);
      const double b = Time(reference);
      if (a <= 0 || b <= 0) continue;
      std::printf("%s / %s = %.2f (%.1f ms / %.1f ms)\n", measured.c_str(), reference.c_str(), a / b, a * 1e3, b * 1e3);
    }
  }

 private:
  double Time(const std::string& name) const {
    if (const auto it = median_.find(name); it != median_.end()) return it->second;
    if (const auto it = fastest_.find(name); it != fastest_.end()) return it->second;
    return 0;
  }

  std::vector<std::pair<std::string, std::string>> ratios_;
  std::map<std::string, double> fastest_;
  std::map<std::string, double> median_;
};

}  // namespace bench
