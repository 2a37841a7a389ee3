// VantorelStop as a user runs it: a process of its own, against a running monitor process
// with the test's own root and a private CUPS scheduler.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/os/VersionRecord.h"
#include "platform/registry/Registry.h"
#include "shared/dmRegistry.h"
#include "support/BuiltProgram.h"
#include "support/CupsDaemon.h"
#include "support/ModalAnswerer.h"
#include "support/TempRoot.h"

namespace {

using namespace std::chrono_literals;
using platform::HKEY_LOCAL_MACHINE;

const std::string kSetting = "SOFTWARE\\Vantorel\\Setting";

class StopToolProgram : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cups.started());
    for (const char* program : {"Vantorel", "VantorelStop"}) {
      ASSERT_TRUE(std::filesystem::exists(BuiltProgram::PathOf(program))) << program << " is not built";
    }
  }

  int Status() { return registry.ReadInteger(HKEY_LOCAL_MACHINE, kSetting, "VantorelStatus"); }
  void SetStatus(int value) { registry.WriteInteger(HKEY_LOCAL_MACHINE, kSetting, "VantorelStatus", value); }
  bool WaitForStatus(int value) {
    return ServiceEventsUntil([&] { return Status() == value; }, 20s, 20ms);
  }

  TempRoot root;  // the programs' hives and data folder; inherited by both
  CupsDaemon cups{{"Q1", "Q2"}};
  TdmRegistryCtl registry;
};

TEST_F(StopToolProgram, EndsARunningMonitorAndThenItself) {
  SetStatus(2);  // left by an earlier run: the 0 written at start tells that the monitor is up
  BuiltProgram monitor("Vantorel");
  ASSERT_TRUE(WaitForStatus(0));

  const auto started = std::chrono::steady_clock::now();
  BuiltProgram stopTool("VantorelStop");
  const std::optional<int> monitorExit = monitor.WaitForExit();
  const auto monitorGone = std::chrono::steady_clock::now();
  ASSERT_TRUE(monitorExit.has_value()) << "the monitor did not end";
  EXPECT_EQ(*monitorExit, 0);
  EXPECT_EQ(Status(), 2);
  EXPECT_TRUE(stopTool.Running());  // it closes only a second after it has seen the answer

  const std::optional<int> stopExit = stopTool.WaitForExit();
  ASSERT_TRUE(stopExit.has_value()) << "the stop tool did not end after the monitor had";
  EXPECT_EQ(*stopExit, 0);
  const auto ms = [&](auto at) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(at - started).count());
  };
  RecordProperty("monitor_gone_ms", ms(monitorGone));
  RecordProperty("stop_tool_exit_ms", ms(std::chrono::steady_clock::now()));
}

TEST_F(StopToolProgram, SeveralCopiesAtOnceAllSeeTheMonitorEnd) {
  SetStatus(2);
  BuiltProgram monitor("Vantorel");
  ASSERT_TRUE(WaitForStatus(0));
  BuiltProgram first("VantorelStop");
  BuiltProgram second("VantorelStop");
  EXPECT_EQ(monitor.WaitForExit(), 0);
  EXPECT_EQ(first.WaitForExit(), 0);
  EXPECT_EQ(second.WaitForExit(), 0);
  EXPECT_EQ(Status(), 2);
}

TEST_F(StopToolProgram, WithTheMonitorEndedAlreadyItEndsBySelfAndWritesNothing) {
  SetStatus(2);
  BuiltProgram stopTool("VantorelStop");
  EXPECT_EQ(stopTool.WaitForExit(10s), 0);
  EXPECT_EQ(Status(), 2);
}

// No time-out: without a monitor the request stays and the tool waits for the user.
TEST_F(StopToolProgram, WithoutAMonitorItWaitsAndTheRequestStays) {
  BuiltProgram stopTool("VantorelStop");
  ASSERT_TRUE(WaitForStatus(1));
  EXPECT_EQ(stopTool.WaitForExit(4s), std::nullopt);
  EXPECT_EQ(Status(), 1);
}

TEST(StopToolVersionRecord, IsCarriedByTheBuiltProgram) {
  const std::optional<platform::VersionRecord> record = platform::ReadVersionRecord(BuiltProgram::PathOf("VantorelStop"));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(platform::VersionText(record->fileVersion), "1.0.4.2");
  EXPECT_EQ(platform::VersionText(record->productVersion), "1.0.4.0");
  EXPECT_EQ(record->fileDescription, "Vantorelを終了する。");
  EXPECT_EQ(record->internalName, "VantorelStop");
  EXPECT_EQ(record->originalFileName, "VantorelStop");
  EXPECT_EQ(record->productName, "Vantorel");
}

}  // namespace
