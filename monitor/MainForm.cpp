#include "monitor/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "monitor/LogCodes.h"
#include "monitor/dmLogging.h"
#include "monitor/trdSpoolWatch.h"
#include "platform/gui/Application.h"
#include "platform/os/CoreApplication.h"
#include "platform/os/Folders.h"
#include "platform/os/Places.h"
#include "platform/os/SystemInfo.h"
#include "platform/os/Timer.h"
#include "platform/spooler/Spooler.h"
#include "shared/StopHandshake.h"
#include "shared/dmRegistry.h"

TfrmMain* frmMain = nullptr;

namespace {

// How often a stop waiting for the menu windows and boxes to be gone looks again.
constexpr std::chrono::milliseconds kCloseRecheck(10);

}  // namespace

TfrmMain::TfrmMain(QWidget* owner) : QWidget(owner) {
  PopupMenu1 = new QMenu(this);
  auto item = [this](const char* text, void (TfrmMain::*handler)()) {
    QAction* action = PopupMenu1->addAction(QString::fromUtf8(text));
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  mmPrintCalc = item("印刷情報の集計(&C)...", &TfrmMain::mmPrintCalcClick);
  mmPrintLog = item("印刷ログの表示(&L)...", &TfrmMain::mmPrintLogClick);
  mmOption = item("オプション(&O)...", &TfrmMain::mmOptionClick);
  N3 = PopupMenu1->addSeparator();
  mmSetPassword = item("パスワードの設定(&P)...", &TfrmMain::mmSetPasswordClick);
  mmChgPassword = item("パスワードの変更(&G)...", &TfrmMain::mmChgPasswordClick);
  mmDelPassword = item("パスワードの削除(&D)...", &TfrmMain::mmDelPasswordClick);
  N2 = PopupMenu1->addSeparator();
  mmVersion = item("バージョン情報(&V)...", &TfrmMain::mmVersionClick);
  N1 = PopupMenu1->addSeparator();
  N1->setVisible(false);
  mmExit = item("終了", &TfrmMain::mmExitClick);
  mmExit->setVisible(false);
  Timer1 = new platform::TTimer(this);
  Timer1->OnTimer = [this] { Timer1Timer(); };

  registry = new TdmRegistryCtl(this);
  const std::string programFolder = platform::ProgramFolder();
  log = new TdmLog(this);
  log->fileName = programFolder + "/log.txt";
  log->logTag = "KRNV";
  log->enabled = false;
  log->debugEnabled = false;

  EnablePasswordItems(PasswordIsSet());
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::closeEvent(QCloseEvent* event) {
  event->accept();
  if (closed_) return;  // the registry module, the log and the watchers are gone already
  // Closing waits for the watchers: a box that one of them asks for meanwhile must not
  // wait for a user.
  if (!unattended_) unattended_.emplace();
  FormClose();
  if (OnClosed) OnClosed();
}

void TfrmMain::FormCreate() {
  trayIcon = new QSystemTrayIcon(QApplication::windowIcon(), this);
  trayIcon->setToolTip(QStringLiteral("Vantorel"));
  connect(trayIcon, &QSystemTrayIcon::activated, this, &TfrmMain::TrayIconMessage);
  trayIcon->show();

  registry->WriteInteger(platform::HKEY_LOCAL_MACHINE, kSettingKey, kStatusValue, kStatusRunning);
  presence_.emplace(platform::MonitorPresencePath());

  dataLock = std::make_unique<platform::TSimpleEvent>();
  dataLock->SetEvent();

  computerName = platform::ComputerName();
  userName = platform::LoggedOnUserName();

  dataFileDirectory = registry->ReadString(platform::HKEY_LOCAL_MACHINE, kSettingKey, "DataFileDirectory");
  if (dataFileDirectory.empty()) {
    dataFileDirectory = platform::CommonAppDataFolder() + "/Vantorel";
    registry->WriteString(platform::HKEY_LOCAL_MACHINE, kSettingKey, "DataFileDirectory", dataFileDirectory);
  }
  // A monitor that cannot record says so now, not with every job it loses.
  recording_ = PlacesWritable();
  if (!recording_) return;

  printerCount = GetPrinterCount();
  log->WriteLog(kLogPrinterCount, printerCount);
  for (int i = 0; i < printerCount; ++i) {
    printerNames[i] = GetPrinterName(i + 1, serverNames[i]);
    log->WriteLog(serverNames[i].empty() ? kLogLocalPrinterName : kLogNetworkPrinterName, printerNames[i]);
  }

  // One after the other: watcherIndex is rewritten only once the new watcher has taken it.
  // A watcher whose printer fails at once may clear its flag again before this loop has
  // seen it set; having ended, it has taken its index all the same.
  for (int i = 0; i < printerCount; ++i) {
    watcherIndex = i;
    watcherRunning[i] = false;
    watcherStop[i] = false;
    watchers[i] = platform::TThread::Start<TSpoolCheckThread>(false);
    platform::ServiceMessagesUntil([&] { return watcherRunning[i].load() || watchers[i]->Finished(); });
    log->WriteLog(kLogWatcherStarted);
  }

  busyDialog = kNoMenuWindow;
  created_ = true;
}

bool TfrmMain::PlacesWritable() {
  const std::string hive = platform::MachineHivePath();
  const std::string hiveFolder = std::filesystem::path(hive).parent_path();
  const std::pair<std::string, std::string> checked[] = {
      {hiveFolder, platform::FolderWriteError(hiveFolder)},
      {hive, platform::FileWriteError(hive)},
      {dataFileDirectory, platform::FolderWriteError(dataFileDirectory)},
  };
  for (const auto& [place, error] : checked) {
    if (error.empty()) continue;
    log->WriteLog(kLogPlaceUnwritable, place, error);
    // The diagnostic log is off unless switched on; an autostarted program's standard error
    // reaches the session's log.
    std::fprintf(stderr, "Vantorel: %s: %s\n", place.c_str(), error.c_str());
    platform::MessageBox("記録できません。次の場所に書き込めません:\n" + place + "\n" + error, "Vantorel Error",
                         platform::MbIconStop);
    return false;
  }
  return true;
}

void TfrmMain::FormClose() {
  closed_ = true;
  Timer1->SetEnabled(false);  // no tick may reach the registry module once it is freed
  if (trayIcon != nullptr) trayIcon->hide();

  for (int i = 0; i < printerCount; ++i) {
    watcherIndex = i;
    watcherStop[i] = true;
    platform::ServiceMessagesUntil([&] { return !watcherRunning[i].load(); });
    watchers[i].reset();
  }

  // A monitor that ends while another user's still runs leaves a stop request in place for
  // it: 2 tells the stop tool that every monitor has ended.
  if (!presence_ || presence_->LeaveLast())
    registry->WriteInteger(platform::HKEY_LOCAL_MACHINE, kSettingKey, kStatusValue, kStatusEnded);
  delete registry;
  registry = nullptr;
  delete log;
  log = nullptr;
}

void TfrmMain::Timer1Timer() {
  Timer1->SetEnabled(false);
  int status = 0;
  try {
    status = registry->ReadInteger(platform::HKEY_LOCAL_MACHINE, kSettingKey, kStatusValue);
  } catch (const platform::ERegistryException&) {
    // A value the registry cannot read (a damaged one, a hive busy too long) is no stop
    // request; the next tick reads again, so the stop tool can still end the monitor.
  }
  // A request read while the watchers are still being started is acted on by the first
  // tick after start-up: the value stays 1 until the monitor has ended.
  if (status == kStatusStopRequested && created_ && !closeRequested_) CloseWhenFree();
  if (!closed_) Timer1->SetEnabled(true);
}

void TfrmMain::CloseWhenFree() {
  if (closed_) return;
  closeRequested_ = true;
  if (!unattended_) unattended_.emplace();
  platform::CloseModalWindows();
  // A loop told to end may still handle this look before it returns: it then looks again.
  if (busyDialog != kNoMenuWindow || platform::OpenMessageBoxCount() > 0) {
    QTimer::singleShot(kCloseRecheck, this, [this] { CloseWhenFree(); });
    return;
  }
  close();
}

void TfrmMain::TrayIconMessage(QSystemTrayIcon::ActivationReason reason) {
  // Context is the right-button press; a left click, a double click and the middle button
  // open nothing.
  if (reason != QSystemTrayIcon::Context) return;
  PopupMenu1->popup(QCursor::pos());
}

bool TfrmMain::RefuseWhileBusy() {
  if (busyDialog == kNoMenuWindow) return false;
  platform::MessageBox("他のウィンドウが開かれています。閉じてから実行してください。", "Vantorel 警告",
                       platform::MbIconExclamation);
  return true;
}

void TfrmMain::ShowMenuWindow(MenuWindow which, const std::function<void()>& showModal) {
  if (RefuseWhileBusy()) return;
  busyDialog = which;
  // Free again on every way out: a stop waits for it.
  struct Release {
    int& busy;
    ~Release() { busy = kNoMenuWindow; }
  } release{busyDialog};
  // A hook left empty (a form test without the windows) shows nothing; the rule holds all the same.
  if (showModal) showModal();
}

void TfrmMain::mmPrintCalcClick() { ShowMenuWindow(kMenuPrintCalc, ShowPrintCalc); }
void TfrmMain::mmPrintLogClick() { ShowMenuWindow(kMenuPrintLog, ShowPrintLog); }
void TfrmMain::mmVersionClick() { ShowMenuWindow(kMenuVersionOrPassword, ShowVersion); }

void TfrmMain::mmExitClick() { close(); }

int TfrmMain::GetPrinterCount() {
  std::vector<spooler::PrinterInfo> printers;
  if (!spooler::TheSpooler().EnumPrinters(printers)) return 0;
  // The table holds kMaxPrinters; printers beyond it are not watched.
  return std::min(static_cast<int>(printers.size()), kMaxPrinters);
}

std::string TfrmMain::GetPrinterName(int index, std::string& serverName) {
  std::vector<spooler::PrinterInfo> printers;
  if (!spooler::TheSpooler().EnumPrinters(printers)) return {};
  if (index < 1 || index > static_cast<int>(printers.size())) return {};
  const spooler::PrinterInfo& printer = printers[index - 1];
  serverName = printer.serverName;
  return printer.printerName;
}
