#include "monitor/StartUp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "monitor/MainForm.h"
#include "platform/Places.h"
#include "platform/SingleInstance.h"
#include "support/ModalAnswerer.h"
#include "support/TempRoot.h"

namespace {

// The refused start in-process, where its box can be read; ProgramTest runs it for real.
TEST(StartUpTest, SecondMonitorIsRefusedWithoutTouchingAnything) {
  TempRoot root;
  MessageBoxRecorder boxes;
  platform::TSingleInstance running(platform::SingleInstanceLockPath());
  ASSERT_TRUE(running.Owned());

  EXPECT_EQ(RunMonitor(), 1);
  const auto calls = boxes.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Vantorel already Start up");
  EXPECT_EQ(calls[0].caption, "Vantorel");
  EXPECT_EQ(calls[0].flags, platform::MbIconStop);
  EXPECT_EQ(frmMain, nullptr);
  EXPECT_FALSE(std::filesystem::exists(root / "registry"));  // no registry value was touched
  EXPECT_TRUE(running.Owned());
}

}  // namespace
