// The monitor program as a user runs it: a process of its own against a private CUPS
// scheduler, stopped through the status value as the stop tool does.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "monitor/MainForm.h"
#include "platform/os/SystemInfo.h"
#include "shared/dmRegistry.h"
#include "support/BuiltProgram.h"
#include "support/CupsDaemon.h"
#include "support/ModalAnswerer.h"
#include "support/TempRoot.h"
#include "tests/monitor/TestForm.h"

namespace {

using namespace std::chrono_literals;
using platform::HKEY_LOCAL_MACHINE;

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The program's files and hives are polled every 20 ms.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
  return ServiceEventsUntil(condition, timeout, 20ms);
}

// A command's standard output; empty when it fails.
std::string Capture(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(program, arguments);
  if (!process.waitForFinished(20000) || process.exitCode() != 0) return {};
  return process.readAllStandardOutput().toStdString();
}

// A virtual X display with a tray host (scripts/virtual-display), for as long as it lives.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(std::string folder) : folder_(std::move(folder)) {
    const std::string output = Capture(Script(), {"start", QString::fromStdString(folder_)}, Environment());
    const auto at = output.find("DISPLAY=");
    if (at != std::string::npos) display_ = output.substr(at + 8, output.find('\n', at) - at - 8);
  }
  ~VirtualDisplay() { Capture(Script(), {"stop", QString::fromStdString(folder_)}, Environment()); }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& display() const { return display_; }
  // The environment of a program shown on this display.
  QProcessEnvironment Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    if (!display_.empty()) environment.insert("DISPLAY", QString::fromStdString(display_));
    return environment;
  }
  std::string Run(const QString& program, const QStringList& arguments) const {
    return Capture(program, arguments, Environment());
  }

 private:
  static QString Script() {
    return QString::fromStdString(FromEnvironment("VANTOREL_SOURCE_DIR") + "/scripts/virtual-display");
  }
  std::string folder_;
  std::string display_;
};

// The built Vantorel, started with this process's environment (the test's root and
// scheduler) unless another is given.
class Monitor : public BuiltProgram {
 public:
  explicit Monitor(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
      : BuiltProgram("Vantorel", environment) {}
};

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cups.started());
    ASSERT_TRUE(std::filesystem::exists(BuiltProgram::PathOf("Vantorel")))
        << "VANTOREL_BUILD_DIR does not hold the built program";
  }

  int Status() { return registry.ReadInteger(HKEY_LOCAL_MACHINE, kSettingKey, "VantorelStatus"); }
  void SetStatus(int value) { registry.WriteInteger(HKEY_LOCAL_MACHINE, kSettingKey, "VantorelStatus", value); }
  bool WaitForStatus(int value) {
    return WaitUntil([&] { return Status() == value; });
  }
  // The monitor has started its watchers once the scheduler has seen its subscription.
  bool WaitForSubscription() {
    return WaitUntil([&] {
      for (const std::string& line : TestForm::Lines(cups.folder() + "/log/access_log")) {
        if (line.find("Create-Printer-Subscriptions successful-ok") != std::string::npos) return true;
      }
      return false;
    });
  }
  std::string DataPath() const {
    return root / ("appdata/Vantorel/PrintData_" + platform::LoggedOnUserName() + ".dat");
  }
  // Ends the monitor as the stop tool does, and checks that it ended as it should.
  void StopThroughTheStatusValue(Monitor& monitor) {
    SetStatus(1);
    const auto asked = std::chrono::steady_clock::now();
    const std::optional<int> exitCode = monitor.WaitForExit();
    ASSERT_TRUE(exitCode.has_value()) << "the monitor did not end on a stop request";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    RecordProperty("stop_ms", static_cast<int>(took.count()));
    EXPECT_EQ(*exitCode, 0);
    EXPECT_EQ(Status(), 2);
  }

  TempRoot root;  // the monitor's hives, data folder and lock; inherited by the program
  CupsDaemon cups{{"Q1", "Q2"}};
  TdmRegistryCtl registry;
};

TEST_F(ProgramTest, RecordsAJobOfEachQueueAndEndsOnAStopRequest) {
  SetStatus(2);  // left by an earlier run: the 0 written at start tells that the monitor is up
  Monitor monitor;
  ASSERT_TRUE(WaitForStatus(0));
  ASSERT_TRUE(WaitForSubscription());

  const std::string document = root / "two-pages.pdf";
  ASSERT_TRUE(CupsDaemon::WritePdf(document, 2));
  const std::string host = "\\\\" + platform::ComputerName();
  for (const std::string queue : {"Q1", "Q2"}) {
    SCOPED_TRACE(queue);
    ASSERT_NE(cups.Print(queue, document), 0);
    const bool recorded = WaitUntil([&] {
      for (const std::string& line : TestForm::Lines(DataPath())) {
        if (line.find("," + queue + ",") != std::string::npos) return true;
      }
      return false;
    });
    ASSERT_TRUE(recorded) << "no line for " << queue << " in " << DataPath();
  }
  const std::vector<std::string> lines = TestForm::Lines(DataPath());
  ASSERT_EQ(lines.size(), 2u);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string tail = ",Q" + std::to_string(i + 1) + "," + host + "," + platform::LoggedOnUserName() + ",2,2";
    EXPECT_TRUE(lines[i].ends_with(tail)) << lines[i] << " does not end with " << tail;
  }
  EXPECT_TRUE(monitor.Running());
  StopThroughTheStatusValue(monitor);
}

TEST_F(ProgramTest, StaleStopValueIsOverwrittenAndTheMonitorKeepsRunning) {
  SetStatus(1);  // a stop request made while no monitor ran
  Monitor monitor;
  ASSERT_TRUE(WaitForStatus(0));
  ASSERT_TRUE(WaitForSubscription());
  EXPECT_TRUE(monitor.Running());
  StopThroughTheStatusValue(monitor);
}

// The refusal is a message box (its text is checked in-process, StartUpTest): the second
// start runs on a virtual display, where the box is found by its caption and its OK
// pressed, as a user would.
TEST_F(ProgramTest, SecondStartIsRefusedAndLeavesTheFirstRunning) {
  VirtualDisplay screen(root / "display");
  ASSERT_FALSE(screen.display().empty()) << "no virtual display";
  SetStatus(2);  // the 0 written at start tells that the first holds the lock
  Monitor first(screen.Environment());
  ASSERT_TRUE(WaitForStatus(0));

  Monitor second(screen.Environment());
  std::string box;
  ASSERT_TRUE(WaitUntil([&] {
    box = screen.Run("xdotool", {"search", "--onlyvisible", "--name", "^Vantorel$"});
    return !box.empty();
  })) << "no box captioned Vantorel came up";
  EXPECT_TRUE(second.Running());  // the refusal waits for its box to be answered
  box = box.substr(0, box.find('\n'));
  // A key sent while the box is still being mapped is lost: press until it has closed.
  std::optional<int> refused;
  WaitUntil([&] {
    screen.Run("xdotool", {"windowfocus", "--sync", QString::fromStdString(box)});
    screen.Run("xdotool", {"key", "Return"});
    refused = second.WaitForExit(300ms);
    return refused.has_value();
  });
  ASSERT_TRUE(refused.has_value()) << "the refused start did not end";
  EXPECT_EQ(*refused, 1);

  EXPECT_TRUE(first.Running());
  EXPECT_EQ(Status(), 0);
  StopThroughTheStatusValue(first);
}

}  // namespace
