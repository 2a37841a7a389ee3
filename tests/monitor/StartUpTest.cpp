#include "monitor/StartUp.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>

#include "monitor/MainForm.h"
#include "monitor/dlgPasswd.h"
#include "platform/os/Places.h"
#include "platform/os/SingleInstance.h"
#include "support/ModalAnswerer.h"
#include "support/ScriptedSpooler.h"
#include "support/TempRoot.h"
#include "support/WithoutFileAccessOverride.h"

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

// A monitor that cannot write its data folder ends after its box, without a message loop
// that nobody would ever end.
TEST(StartUpTest, AMonitorThatCannotWriteItsPlacesEndsAfterSayingSo) {
  TempRoot root;
  MessageBoxRecorder boxes;
  auto previous = spooler::InstallSpooler(std::make_unique<spooler::ScriptedSpooler>());
  std::filesystem::create_directories(root / "appdata");
  std::filesystem::permissions(root / "appdata", std::filesystem::perms(0555));
  {
    const WithoutFileAccessOverride asAnyUser;
    EXPECT_EQ(RunMonitor(), 1);
  }
  const auto calls = boxes.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].caption, "Vantorel Error");
  EXPECT_EQ(frmMain, nullptr);
  spooler::InstallSpooler(std::move(previous));
}

// The password dialog is made at start, shown by the menu, and freed at the end.
TEST(StartUpTest, ThePasswordItemsShowTheDialogMadeAtStart) {
  TempRoot root;
  auto previous = spooler::InstallSpooler(std::make_unique<spooler::ScriptedSpooler>());
  std::string caption;
  QTimer::singleShot(0, [&] {
    {
      ModalAnswerer cancel([&](QWidget* modal) {
        caption = modal->windowTitle().toStdString();
        PasswordDlg->reject();
      });
      frmMain->mmSetPassword->trigger();
    }
    frmMain->mmExit->trigger();
  });
  EXPECT_EQ(RunMonitor(), 0);
  EXPECT_EQ(caption, "パスワードの設定");
  EXPECT_EQ(PasswordDlg, nullptr);
  spooler::InstallSpooler(std::move(previous));
}

}  // namespace
