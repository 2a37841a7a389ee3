// The deletion against other processes: one killed while it rewrites, and an appender of
// another computer writing to the same data file meanwhile.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QPushButton>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/text/TextStream.h"
#include "tests/reports/OptionTest.h"

namespace {

// While positive, the rename of a temporary file that brings this count down to zero kills
// the process instead, as a crash between writing the temporary file and renaming it would.
std::atomic<int> renamesBeforeKill{0};

}  // namespace

// Stands in for the C library's rename in this test program, so that the rewrite can be
// killed exactly before its rename; every other rename goes through unchanged.
extern "C" int rename(const char* from, const char* to) noexcept {
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  const char* slash = std::strrchr(from, '/');
  const bool temporary = std::strncmp(slash == nullptr ? from : slash + 1, "prn", 3) == 0;
  if (temporary && renamesBeforeKill > 0 && --renamesBeforeKill == 0) ::raise(SIGKILL);
  return real(from, to);
}

namespace {

// Counts the data lines of every data file of the folder, by the line.
std::map<std::string, int> LinesOfDataFiles(const std::string& folder) {
  std::map<std::string, int> lines;
  for (const std::string& name : platform::FindFiles(folder, "PrintData*.dat")) {
    for (const std::string& line : TestForm::Lines(folder + "/" + name)) ++lines[name + ": " + line];
  }
  return lines;
}

std::string Trimmed(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

TEST_F(OptionDialogTest, AKillBeforeTheRenameLeavesEveryRecordInExactlyOneDataFile) {
  const std::string a = DataFileLine(1, "20051120000000") + DataFileLine(2, "20060101000000");
  const std::string b = DataFileLine(3, "20051121000000") + DataFileLine(4, "20060201000000");
  WriteFile("PrintData_a.dat", a);
  WriteFile("PrintData_b.dat", b);
  dialog.show();
  Click(dialog.CheckBox1);
  // The first file is replaced; the process dies as it is about to rename the second one's.
  EXPECT_EXIT(
      {
        renamesBeforeKill = 2;
        Click(dialog.OKBtn);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGKILL), "");

  const std::map<std::string, int> expected = {
      {"PrintData_a.dat: " + Trimmed(DataFileLine(2, "20060101000000")), 1},
      {"PrintData_b.dat: " + Trimmed(DataFileLine(3, "20051121000000")), 1},
      {"PrintData_b.dat: " + Trimmed(DataFileLine(4, "20060201000000")), 1},
  };
  EXPECT_EQ(LinesOfDataFiles(Folder()), expected);
  EXPECT_EQ(FileBytes("PrintData_b.dat"), b);
  // The dead process's temporary file is there, under a name no reader takes for a data file.
  const std::vector<std::string> names = FolderNames();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[2].rfind("prn", 0), 0u) << names[2];
}

// Another process appends to the data file, as another computer's monitor on a shared folder
// would, while the deletion rewrites it: every appended line is there afterwards, once.
TEST_F(OptionDialogTest, AConcurrentAppenderLosesNothing) {
  constexpr int kRecords = 100'000;
  std::string bytes;
  for (int i = 1; i <= kRecords; ++i) {
    bytes += DataFileLine(i, i % 2 == 0 ? "20050301000000" : "20070301000000");
  }
  WriteFile("PrintData_alice.dat", bytes);
  const std::string path = Folder() + "/PrintData_alice.dat";
  dialog.show();
  Click(dialog.CheckBox1);  // 2005年03月 and before go: the even records

  int started[2];
  int stop[2];
  ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
  const pid_t appender = ::fork();
  ASSERT_GE(appender, 0);
  if (appender == 0) {
    // Appends until told to stop, then a few more; reports how many it appended.
    int appended = 0;
    auto append = [&] {
      ++appended;
      if (!platform::AppendText(path, DataFileLine(appended, "20300101000000", "APPENDER"))) std::_Exit(2);
    };
    for (; appended < 20;) append();
    if (::write(started[1], "s", 1) != 1) std::_Exit(3);
    pollfd told{stop[0], POLLIN, 0};
    while (::poll(&told, 1, 0) == 0) append();
    for (int i = 0; i < 20; ++i) append();
    const bool reported = ::write(started[1], &appended, sizeof appended) == sizeof appended;
    std::_Exit(reported ? 0 : 4);
  }
  char signal = 0;
  ASSERT_EQ(::read(started[0], &signal, 1), 1);
  Click(dialog.OKBtn);
  ASSERT_EQ(::write(stop[1], "x", 1), 1);
  int appended = 0;
  ASSERT_EQ(::read(started[0], &appended, sizeof appended), static_cast<ssize_t>(sizeof appended));
  int status = 0;
  ASSERT_EQ(::waitpid(appender, &status, 0), appender);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int fd : {started[0], started[1], stop[0], stop[1]}) ::close(fd);

  std::map<std::string, int> expected;
  for (int i = 1; i <= kRecords; i += 2)
    expected["PrintData_alice.dat: " + Trimmed(DataFileLine(i, "20070301000000"))] = 1;
  for (int i = 1; i <= appended; ++i) {
    expected["PrintData_alice.dat: " + Trimmed(DataFileLine(i, "20300101000000", "APPENDER"))] = 1;
  }
  const std::map<std::string, int> found = LinesOfDataFiles(Folder());
  EXPECT_EQ(found.size(), expected.size());
  EXPECT_TRUE(found == expected) << "appended " << appended << ", lines found " << found.size() << ", expected "
                                 << expected.size();
  EXPECT_TRUE(boxes.calls().empty());
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"PrintData_alice.dat"}));
}

}  // namespace
