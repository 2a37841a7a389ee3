#pragma once
// What the data-file benchmarks share: a private root with generated data, the main form
// over it, and other programs timed as processes of their own. Their main and its report
// of ratios are bench/BenchMain.h's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/DataFileGenerator.h"
#include "monitor/MainForm.h"
#include "platform/os/SimpleEvent.h"
#include "support/TempRoot.h"

extern char** environ;

namespace bench {

// The data every data-file benchmark reads: this many generated records in this many files.
inline constexpr int kRecords = 1'000'000;
inline constexpr int kFiles = 8;

// For the life of one benchmark program: a private VANTOREL_ROOT, so that the forms'
// registry reads touch no real hive, holding the generated data folder.
class DataFolderRun {
 public:
  DataFolderRun(int records, int files) : files_(GenerateDataFolder(folder(), records, files)) {}
  DataFolderRun(const DataFolderRun&) = delete;
  DataFolderRun& operator=(const DataFolderRun&) = delete;

  std::string folder() const { return root_ / "data"; }
  const std::vector<std::string>& files() const { return files_; }

 private:
  TempRoot root_;  // first: the data folder is made in it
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

}  // namespace bench
