#include "monitor/MainForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "monitor/trdSpoolWatch.h"
#include "platform/gui/ApplicationIcon.h"
#include "platform/os/LastError.h"
#include "platform/os/Places.h"
#include "platform/os/SharedPresence.h"
#include "platform/os/SystemInfo.h"
#include "platform/os/Timer.h"
#include "platform/registry/Registry.h"
#include "reports/Option.h"
#include "shared/dmRegistry.h"
#include "support/BrowserAnswer.h"
#include "support/Immutable.h"
#include "support/ModalAnswerer.h"
#include "support/ScriptedSpooler.h"
#include "support/TempRoot.h"
#include "support/WithoutFileAccessOverride.h"
#include "tests/monitor/TestForm.h"

namespace {

using platform::HKEY_LOCAL_MACHINE;

constexpr const char* kRefusal = "他のウィンドウが開かれています。閉じてから実行してください。";

// A registry value as a test sets it up: missing, an integer, a string, or an integer whose
// data is not 4 bytes (the registry raises its error when it is read).
struct Value {
  enum Kind { Missing, Integer, String, BadInteger } kind = Missing;
  int number = 0;
  std::string text;
};
Value Missing() { return {}; }
Value Int(int number) { return {Value::Integer, number, {}}; }
Value Str(std::string text) { return {Value::String, 0, std::move(text)}; }
Value BadInt() { return {Value::BadInteger, 0, {}}; }

// The main form as the start-up routine makes it, on a private root and a scripted spooler.
class MainFormFixture : public testing::Test {
 protected:
  MainFormFixture() {
    auto scripted = std::make_unique<spooler::ScriptedSpooler>();
    spool = scripted.get();
    previousSpooler = spooler::InstallSpooler(std::move(scripted));
    QApplication::setWindowIcon(platform::ApplicationIcon());
  }

  ~MainFormFixture() override {
    if (form != nullptr && form->registry != nullptr) form->close();
    frmMain = nullptr;
    form.reset();
    spooler::InstallSpooler(std::move(previousSpooler));
  }

  void Set(const char* name, const Value& value) {
    if (value.kind == Value::Missing) return;
    platform::TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kSettingKey, true));
    if (value.kind == Value::Integer) {
      reg.WriteInteger(name, value.number);
    } else if (value.kind == Value::BadInteger) {
      reg.WriteData(name, platform::RegDataType::Integer, {1, 0, 0, 0, 0, 0, 0, 0});
    } else {
      reg.WriteString(name, value.text);
    }
  }
  int Status() { return registry.ReadInteger(HKEY_LOCAL_MACHINE, kSettingKey, "VantorelStatus"); }

  void Construct() {
    form = std::make_unique<TfrmMain>();
    frmMain = form.get();
    form->OnClosed = [this] {
      ++closedCount;
      if (onClosed) onClosed();
    };
  }
  void Create() {
    Construct();
    form->FormCreate();
  }

  TempRoot root;  // first: everything below keeps its hives and folders there
  TdmRegistryCtl registry;
  spooler::ScriptedSpooler* spool = nullptr;
  std::unique_ptr<spooler::Spooler> previousSpooler;
  std::unique_ptr<TfrmMain> form;
  int closedCount = 0;
  std::function<void()> onClosed;
};

// Message boxes are answered and noted instead of shown.
class MainFormTest : public MainFormFixture {
 protected:
  MessageBoxRecorder boxes;
};

TEST_F(MainFormTest, MenuHasTheItemsInOrderWithTheExitItemsHidden) {
  Construct();
  struct Item {
    QAction* TfrmMain::*member;
    const char* text;  // empty for a separator
    bool visible;
  };
  const std::vector<Item> expected = {
      {&TfrmMain::mmPrintCalc, "印刷情報の集計(&C)...", true},
      {&TfrmMain::mmPrintLog, "印刷ログの表示(&L)...", true},
      {&TfrmMain::mmOption, "オプション(&O)...", true},
      {&TfrmMain::N3, "", true},
      {&TfrmMain::mmSetPassword, "パスワードの設定(&P)...", true},
      {&TfrmMain::mmChgPassword, "パスワードの変更(&G)...", true},
      {&TfrmMain::mmDelPassword, "パスワードの削除(&D)...", true},
      {&TfrmMain::N2, "", true},
      {&TfrmMain::mmVersion, "バージョン情報(&V)...", true},
      {&TfrmMain::N1, "", false},
      {&TfrmMain::mmExit, "終了", false},
  };
  const QList<QAction*> actions = form->PopupMenu1->actions();
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    QAction* action = actions[static_cast<qsizetype>(i)];
    EXPECT_EQ(action, (*form).*expected[i].member);
    EXPECT_EQ(action->isSeparator(), *expected[i].text == '\0');
    EXPECT_EQ(action->text().toStdString(), expected[i].text);
    EXPECT_EQ(action->isVisible(), expected[i].visible);
  }
  for (QAction* item : {form->mmPrintCalc, form->mmPrintLog, form->mmOption, form->mmVersion}) {
    EXPECT_TRUE(item->isEnabled());
  }
}

TEST_F(MainFormTest, PasswordItemsFollowPGSpoolOnOff) {
  struct Case {
    Value onOff;
    bool passwordSet;
  };
  for (const Case& c : {Case{Missing(), false}, Case{Int(1), true}, Case{Int(2), false}, Case{Int(0), false},
                        Case{Str("1"), false}}) {
    SCOPED_TRACE(c.onOff.kind * 100 + c.onOff.number);
    Set("PGSpoolOnOff", c.onOff);
    Construct();
    EXPECT_EQ(form->mmSetPassword->isEnabled(), !c.passwordSet);
    EXPECT_EQ(form->mmChgPassword->isEnabled(), c.passwordSet);
    EXPECT_EQ(form->mmDelPassword->isEnabled(), c.passwordSet);
    form.reset();
  }
}

TEST_F(MainFormTest, StartWritesStatusZeroOverAnyOldValueAndCloseWritesTwo) {
  for (const Value& old : {Missing(), Int(1), Int(2)}) {
    SCOPED_TRACE(old.number);
    Set("VantorelStatus", old);
    Create();
    EXPECT_EQ(Status(), 0);
    form->Timer1Timer();  // a stale 1 is gone before the first tick can read it
    EXPECT_EQ(closedCount, 0);
    EXPECT_EQ(form->busyDialog, 0);

    form->close();
    EXPECT_EQ(closedCount, 1);
    EXPECT_EQ(Status(), 2);
    EXPECT_EQ(form->registry, nullptr);
    EXPECT_EQ(form->log, nullptr);
    EXPECT_FALSE(form->trayIcon->isVisible());
    form->close();  // closing again touches nothing that closing has freed
    EXPECT_EQ(closedCount, 1);
    form.reset();
    closedCount = 0;
  }
}

// Every user's monitor reads the one status value: one that ends while another still runs
// leaves the value for it, and the last one says that all have ended.
TEST_F(MainFormTest, OnlyTheLastMonitorToCloseWritesTwo) {
  Create();
  auto another = std::make_unique<platform::TSharedPresence>(platform::MonitorPresencePath());
  form->close();
  EXPECT_EQ(Status(), 0);
  form.reset();
  Create();
  another.reset();  // the other user's monitor has ended meanwhile
  form->close();
  EXPECT_EQ(Status(), 2);
}

TEST_F(MainFormTest, StartTakesStockOfTheComputer) {
  Create();
  EXPECT_EQ(form->computerName, platform::ComputerName());
  EXPECT_EQ(form->userName, platform::LoggedOnUserName());
  EXPECT_FALSE(form->computerName.empty());
  EXPECT_FALSE(form->userName.empty());
  ASSERT_NE(form->dataLock, nullptr);
  EXPECT_TRUE(form->dataLock->IsSet());  // the data lock starts free
  ASSERT_NE(form->trayIcon, nullptr);
  EXPECT_EQ(form->trayIcon->toolTip().toStdString(), "Vantorel");
  EXPECT_FALSE(form->trayIcon->icon().isNull());
  EXPECT_EQ(form->printerCount, 0);
}

TEST_F(MainFormTest, DataFolderIsTheDefaultWhenUnsetAndIsAlwaysMade) {
  const std::string defaultFolder = root / "appdata/Vantorel";
  const std::string chosen = root / "chosen/not/made/yet";
  struct Case {
    Value stored;
    std::string folder;
  };
  for (const Case& c : {Case{Missing(), defaultFolder}, Case{Str(""), defaultFolder}, Case{Int(5), defaultFolder},
                        Case{Str(chosen), chosen}}) {
    SCOPED_TRACE(c.folder);
    Set("DataFileDirectory", c.stored);
    Create();
    EXPECT_EQ(form->dataFileDirectory, c.folder);
    EXPECT_TRUE(std::filesystem::is_directory(c.folder));
    EXPECT_EQ(registry.ReadString(HKEY_LOCAL_MACHINE, kSettingKey, "DataFileDirectory"), c.folder);
    form->close();
    form.reset();
    std::filesystem::remove_all(c.folder);
    platform::TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kSettingKey, true));
    reg.WriteInteger("DataFileDirectory", 0);  // of another type: reads as unset
  }
}

// A user who cannot write the hive or the data folder is told at start which place and
// why, and the monitor records nothing rather than losing every job silently.
TEST_F(MainFormTest, APlaceThatCannotBeWrittenIsSaidAtStartAndNoPrinterIsWatched) {
  namespace fs = std::filesystem;
  spool->AddPrinter("Laser");
  const std::string hive = platform::MachineHivePath();
  const std::string dataFolder = root / "data";
  Set("DataFileDirectory", Str(dataFolder));
  struct Case {
    std::string closed;  // made read-only
    std::string named;   // the place the box names
  };
  for (const Case& c : {Case{root / "registry", root / "registry"}, Case{hive, hive}, Case{dataFolder, dataFolder},
                        Case{root / "data-parent", root / "data-parent/data"}}) {
    SCOPED_TRACE(c.closed);
    if (c.closed == root / "data-parent") Set("DataFileDirectory", Str(c.named));
    fs::create_directories(c.closed == hive ? root / "registry" : c.closed);
    if (c.closed == hive) std::ofstream(hive, std::ios::app).flush();
    fs::permissions(c.closed, fs::perms(0555));
    const size_t before = boxes.calls().size();
    {
      const WithoutFileAccessOverride asAnyUser;
      Create();
    }
    EXPECT_FALSE(form->Recording());
    EXPECT_EQ(form->printerCount, 0);
    ASSERT_EQ(boxes.calls().size(), before + 1);
    const platform::MessageBoxCall box = boxes.calls().back();
    EXPECT_EQ(box.caption, "Vantorel Error");
    EXPECT_EQ(box.flags, platform::MbIconStop);
    EXPECT_NE(box.text.find(c.named + "\n"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("Permission denied"), std::string::npos) << box.text;
    form->close();
    form.reset();
    fs::permissions(c.closed, fs::perms(0755));
  }
  Create();  // every place writable again: the monitor records
  EXPECT_TRUE(form->Recording());
  EXPECT_EQ(form->printerCount, 1);
}

TEST_F(MainFormTest, EveryPrinterGetsAWatcherAndClosingStopsThemAll) {
  spool->AddPrinter("Laser");
  spool->AddPrinter("\\\\srv\\Color", "\\\\srv");
  Create();
  ASSERT_EQ(form->printerCount, 2);
  EXPECT_EQ(form->printerNames[0], "Laser");
  EXPECT_EQ(form->serverNames[0], "");
  EXPECT_EQ(form->printerNames[1], "\\\\srv\\Color");
  EXPECT_EQ(form->serverNames[1], "\\\\srv");
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(form->watchers[i], nullptr);
    EXPECT_TRUE(form->watcherRunning[i]);
  }
  EXPECT_TRUE(spool->WaitUntilIdle("Laser", 10000));
  EXPECT_TRUE(spool->WaitUntilIdle("\\\\srv\\Color", 10000));
  EXPECT_EQ(spool->OpenRegistrationCount(), 2);

  form->close();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(form->watchers[i], nullptr);
    EXPECT_FALSE(form->watcherRunning[i]);
  }
  EXPECT_EQ(spool->OpenPrinterCount(), 0);
  EXPECT_EQ(spool->OpenRegistrationCount(), 0);
  EXPECT_EQ(Status(), 2);
}

TEST_F(MainFormTest, PrinterThatFailsAtOnceStopsNeitherTheOthersNorClosing) {
  for (const char* name : {"Broken", "Good1", "Good2"}) spool->AddPrinter(name);
  spool->Play("Broken", {spooler::OpenFails(EIO)});
  Create();
  ASSERT_EQ(form->printerCount, 3);
  EXPECT_TRUE(ServiceEventsUntil([&] { return !form->watcherRunning[0]; }));
  EXPECT_TRUE(form->watcherRunning[1]);
  EXPECT_TRUE(form->watcherRunning[2]);
  EXPECT_TRUE(spool->WaitUntilIdle("Good2", 10000));
  EXPECT_EQ(spool->OpenRegistrationCount(), 2);

  form->close();
  EXPECT_EQ(closedCount, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(form->watchers[i], nullptr);
  EXPECT_EQ(spool->OpenPrinterCount(), 0);
  EXPECT_EQ(Status(), 2);
}

TEST_F(MainFormTest, FailedPrinterListingLeavesTheMonitorRunningWithoutPrinters) {
  spool->AddPrinter("Laser");
  spool->FailEnumPrinters(EIO);
  Create();
  EXPECT_EQ(form->printerCount, 0);
  EXPECT_EQ(form->GetPrinterName(1, form->serverNames[0]), "");
  form->close();
  EXPECT_EQ(Status(), 2);
}

TEST_F(MainFormTest, PrinterNameOutsideTheListingIsEmptyAndKeepsTheServerName) {
  spool->AddPrinter("\\\\srv\\Color", "\\\\srv");
  Construct();
  std::string server = "kept";
  for (int index : {0, 2, -1}) {
    EXPECT_EQ(form->GetPrinterName(index, server), "");
    EXPECT_EQ(server, "kept");
  }
  EXPECT_EQ(form->GetPrinterName(1, server), "\\\\srv\\Color");
  EXPECT_EQ(server, "\\\\srv");
}

TEST_F(MainFormTest, StatusPollClosesOnlyOnOne) {
  for (const Value& value : {Int(0), Int(2), Int(5), Int(-1), Str("1"), BadInt()}) {
    SCOPED_TRACE(value.kind * 100 + value.number);
    Create();
    Set("VantorelStatus", value);
    form->Timer1Timer();
    EXPECT_EQ(closedCount, 0);
    EXPECT_TRUE(form->Timer1->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), 1000);
    form->close();
    form.reset();
    closedCount = 0;
  }
  Create();
  Set("VantorelStatus", Int(1));
  form->Timer1Timer();
  EXPECT_EQ(closedCount, 1);
  EXPECT_EQ(Status(), 2);
  EXPECT_FALSE(form->Timer1->Enabled());  // no tick may reach the freed registry module
}

// The watchers are being started while FormCreate services the queue; a stop request read
// then waits for the first tick after start-up, so every started watcher is stopped.
TEST_F(MainFormTest, StopRequestBeforeStartUpHasFinishedWaits) {
  Construct();
  Set("VantorelStatus", Int(1));
  form->Timer1Timer();
  EXPECT_EQ(closedCount, 0);
  EXPECT_TRUE(form->Timer1->Enabled());
}

TEST_F(MainFormTest, SecondMenuWindowIsRefusedWhileOneIsOpen) {
  Create();
  QDialog window;
  int busyWhileOpen = -1;
  bool stillOpen = false;
  ModalAnswerer tryOthers([&](QWidget* modal) {
    busyWhileOpen = form->busyDialog;
    for (QAction* item : {form->mmPrintCalc, form->mmPrintLog, form->mmVersion}) item->trigger();
    stillOpen = modal == &window && window.isVisible() && QApplication::activeModalWidget() == &window;
    window.reject();
  });
  form->ShowMenuWindow(kMenuPrintLog, [&] { window.exec(); });
  EXPECT_EQ(busyWhileOpen, kMenuPrintLog);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(form->busyDialog, 0);
  const auto refusals = boxes.calls();
  ASSERT_EQ(refusals.size(), 3u);
  for (const auto& box : refusals) {
    EXPECT_EQ(box.text, kRefusal);
    EXPECT_EQ(box.caption, "Vantorel 警告");
    EXPECT_EQ(box.flags, platform::MbIconExclamation);
  }

  // With nothing open the items are admitted again, and any open window refuses them.
  form->mmVersion->trigger();
  EXPECT_EQ(boxes.calls().size(), 3u);
  EXPECT_EQ(form->busyDialog, 0);
  for (int open = 1; open <= 6; ++open) {
    form->busyDialog = open;
    form->mmPrintCalc->trigger();
    EXPECT_EQ(form->busyDialog, open);
    EXPECT_EQ(boxes.calls().size(), 3u + static_cast<size_t>(open));
  }
}

TEST_F(MainFormTest, OnlyARightButtonPressOpensTheMenuAtTheCursor) {
  Create();
  EXPECT_EQ(form->trayIcon->contextMenu(), nullptr);  // so the platform opens it on no click of its own
  const QPoint cursor(200, 150);
  QCursor::setPos(cursor);
  for (const auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick,
                            QSystemTrayIcon::Unknown}) {
    SCOPED_TRACE(reason);
    emit form->trayIcon->activated(reason);
    EXPECT_FALSE(form->PopupMenu1->isVisible());
  }
  emit form->trayIcon->activated(QSystemTrayIcon::Context);
  EXPECT_TRUE(form->PopupMenu1->isVisible());
  EXPECT_EQ(form->PopupMenu1->geometry().topLeft(), cursor);
  form->PopupMenu1->hide();
}

// ---- Stop requests, whatever is open.

// Ends the test program when a stop has not completed in time: the faults these tests look
// for are deadlocks, which would otherwise hang the run instead of failing it.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "deadlock: the stop did not complete within %lld s\n",
                         static_cast<long long>(limit.count()));
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

// A job of another computer on a printer of this one, then the queue empty: the watcher
// hands it over.
std::vector<spooler::ScriptStep> JobThenEmptyQueue(int32_t id) {
  return {spooler::Notify(spooler::kChangeAddJob, {spooler::JobText(id, spooler::kJobMachineName, "\\\\PC-2"),
                                                   spooler::JobNumber(id, spooler::kJobTotalPages, 1)}),
          spooler::Notify(spooler::kChangeDeleteJob, {spooler::PrinterNumber(spooler::kPrinterCJobs, 0)})};
}

// Boxes are real windows here: nothing answers them but the tests themselves.
class StopRequestTest : public MainFormFixture {
 protected:
  void RequestStop() { registry.WriteInteger(HKEY_LOCAL_MACHINE, kSettingKey, "VantorelStatus", 1); }
  bool WaitForClose() {
    return ServiceEventsUntil([&] { return closedCount == 1; }, std::chrono::seconds(10));
  }
  Watchdog watchdog{std::chrono::seconds(30)};
};

// The watcher's failed append shows its box on the main thread and waits for it; the stop
// tool asks the monitor to end meanwhile and nobody answers the box.
TEST_F(StopRequestTest, EndsWhileAWatcherWaitsForItsErrorBox) {
  const std::string folder = root / "data";
  Set("DataFileDirectory", Str(folder));
  // A folder where the data file belongs: the append cannot open it.
  std::filesystem::create_directories(folder + "/PrintData_" + platform::LoggedOnUserName() + ".dat");
  spool->AddPrinter("Laser");
  Create();
  ASSERT_TRUE(spool->WaitUntilIdle("Laser", 10000));

  std::string shown;
  ModalAnswerer leftOpen([&](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) shown = box->text().toStdString();
    RequestStop();
  });
  spool->Play("Laser", JobThenEmptyQueue(7));
  ASSERT_TRUE(WaitForClose()) << "the monitor did not end while the box was open";
  EXPECT_EQ(shown, platform::ErrorText(EISDIR));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(Status(), 2);
  EXPECT_EQ(form->watchers[0], nullptr);
  EXPECT_EQ(spool->OpenPrinterCount(), 0);
}

// A menu window that stores a setting when it closes, as the tally window stores its
// printer choice; it asks frmMain for the registry module then.
class WindowWritingOnClose : public QDialog {
 public:
  bool registryThereAtClose = false;

 protected:
  void closeEvent(QCloseEvent* event) override {
    registryThereAtClose = frmMain->registry != nullptr;
    if (registryThereAtClose) frmMain->registry->WriteInteger(HKEY_LOCAL_MACHINE, kSettingKey, "PrinterComboIndex", 3);
    QDialog::closeEvent(event);
  }
};

TEST_F(StopRequestTest, AMenuWindowClosesAndStoresItsSettingBeforeTheFormCloses) {
  Create();
  WindowWritingOnClose window;
  std::optional<bool> windowGoneAtClose;
  onClosed = [&] { windowGoneAtClose = !window.isVisible() && form->busyDialog == kNoMenuWindow; };
  ModalAnswerer stopRequest([&](QWidget*) { RequestStop(); });
  form->ShowMenuWindow(kMenuPrintCalc, [&] { window.exec(); });
  ASSERT_TRUE(WaitForClose());
  EXPECT_TRUE(window.registryThereAtClose);
  EXPECT_EQ(windowGoneAtClose, true);
  EXPECT_EQ(registry.ReadInteger(HKEY_LOCAL_MACHINE, kSettingKey, "PrinterComboIndex"), 3);
  EXPECT_EQ(Status(), 2);
  EXPECT_EQ(form->busyDialog, kNoMenuWindow);
}

// A box inside a menu window (a refusal, a password's error...): both go, the innermost
// first, and the form closes once both loops have returned.
TEST_F(StopRequestTest, ABoxInsideAMenuWindowClosesWithIt) {
  Create();
  QDialog window;
  int boxAnswer = 0;
  std::optional<int> boxesOpenAtClose;
  onClosed = [&] { boxesOpenAtClose = platform::OpenMessageBoxCount(); };
  ModalAnswerer stopRequest([&](QWidget*) { RequestStop(); });
  form->ShowMenuWindow(kMenuPrintLog, [&] {
    QTimer::singleShot(0, &window, [&] {
      boxAnswer = platform::MessageBox("印刷データがありません。", "Vantorel", platform::MbIconStop);
    });
    window.exec();
  });
  ASSERT_TRUE(WaitForClose());
  EXPECT_EQ(boxAnswer, 1);  // the box answered OK
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(boxesOpenAtClose, 0);
  EXPECT_EQ(Status(), 2);
}

// The options dialog as the tray menu shows it, with a box open while the data lock is taken:
// by the dialog's own OK lower on this stack (its deletion meets a data file that cannot be
// replaced), or by a watcher that waits for its box (its append fails in the folder that
// the dialog has just taken over). Closing the dialog must not wait for that lock: the
// monitor ends, no record is lost, and the data folder is the one from before the dialog,
// in memory and stored.
TEST_F(StopRequestTest, EndsWhileTheOptionsDialogShowsABoxUnderTheDataLock) {
  namespace fs = std::filesystem;
  const std::string before = root / "data";
  const std::string record = "1,20051120000000,LBP,\\\\PC-2,alice,2,2\r\r\n";
  const std::string unreplaceable = root / "unreplaceable";
  fs::create_directories(unreplaceable);
  for (const char* name : {"PrintData_a.dat", "PrintData_b.dat"}) std::ofstream(unreplaceable + "/" + name) << record;
  const Immutable locked(unreplaceable + "/PrintData_a.dat");
  if (!locked.done()) GTEST_SKIP() << "this file system cannot make a file immutable";
  const std::string unwritable = root / "unwritable";
  fs::create_directories(unwritable + "/PrintData_" + platform::LoggedOnUserName() + ".dat");

  struct Case {
    const char* name;
    std::string folder;                        // browsed to, so that the dialog takes it over
    std::function<void(TdlgOption&)> provoke;  // brings the box up
  };
  const std::vector<Case> cases = {
      {"deletion", unreplaceable,
       [](TdlgOption& dialog) {
         QTest::mouseClick(dialog.CheckBox1, Qt::LeftButton);
         QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
       }},
      {"append", unwritable, [this](TdlgOption&) { spool->Play("Laser", JobThenEmptyQueue(7)); }},
  };
  spool->AddPrinter("Laser");
  // The dialog stores its folder through the global registry module.
  struct GlobalRegistry {
    TdmRegistryCtl module;
    GlobalRegistry() { dmRegistryCtl = &module; }
    ~GlobalRegistry() { dmRegistryCtl = nullptr; }
  } global;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set("DataFileDirectory", Str(before));
    Create();
    ASSERT_TRUE(spool->WaitUntilIdle("Laser", 10000));
    TdlgOption dialog;
    form->ShowOption = [&] { dialog.exec(); };
    BrowserAnswer browser(c.folder);
    // The stop is asked for once the box is up, as the stop tool would.
    bool boxShown = false;
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
      if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) == nullptr) return;
      boxShown = true;
      boxWatch.stop();
      RequestStop();
    });
    ModalAnswerer user([&](QWidget* modal) {
      ASSERT_EQ(modal, &dialog);
      QTest::mouseClick(dialog.Button1, Qt::LeftButton);
      ASSERT_EQ(form->dataFileDirectory, c.folder);
      boxWatch.start(10);
      c.provoke(dialog);
    });
    form->mmOption->trigger();
    ASSERT_TRUE(WaitForClose()) << "the monitor did not end while the box was open";
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(Status(), 2);
    EXPECT_EQ(form->busyDialog, kNoMenuWindow);
    EXPECT_EQ(form->dataFileDirectory, before);
    EXPECT_EQ(registry.ReadString(HKEY_LOCAL_MACHINE, kSettingKey, "DataFileDirectory"), before);
    for (const char* name : {"PrintData_a.dat", "PrintData_b.dat"})
      EXPECT_EQ(TestForm::Bytes(unreplaceable + "/" + name), record) << name;
    form.reset();
    closedCount = 0;
  }
}

// The stop tool relies on 2 meaning that everything has been written: a watcher still
// inside its hand-over when closing begins must have ended before the value is written.
TEST_F(StopRequestTest, TwoIsWrittenOnlyOnceEveryWatcherHasEnded) {
  spool->AddPrinter("Laser");
  Create();
  ASSERT_TRUE(spool->WaitUntilIdle("Laser", 10000));
  form->LockData();  // the watcher's hand-over waits for the data lock
  spool->Play("Laser", JobThenEmptyQueue(7));
  // Another thread looks at the value while closing waits, then lets the hand-over go on.
  std::optional<int> statusWhileHandingOver;
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    statusWhileHandingOver = TdmRegistryCtl().ReadInteger(HKEY_LOCAL_MACHINE, kSettingKey, "VantorelStatus");
    form->UnlockData();
  });
  form->close();
  releaser.join();
  EXPECT_EQ(statusWhileHandingOver, 0);
  EXPECT_EQ(Status(), 2);
  EXPECT_EQ(TestForm::Lines(form->dataFileDirectory + "/PrintData_" + form->userName + ".dat").size(), 1u);
}

// The start-up routine hands the main form the showing of each report window.
TEST_F(MainFormTest, TheReportItemsShowTheirWindowsUnderTheOneWindowRule) {
  Create();
  std::vector<int> shown;
  form->ShowPrintCalc = [&] { shown.push_back(form->busyDialog); };
  form->ShowPrintLog = [&] { shown.push_back(10 + form->busyDialog); };
  form->mmPrintCalc->trigger();
  form->mmPrintLog->trigger();
  EXPECT_EQ(shown, (std::vector<int>{kMenuPrintCalc, 10 + kMenuPrintLog}));
  EXPECT_EQ(form->busyDialog, 0);
}

}  // namespace
