#pragma once
#include <QSystemTrayIcon>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "monitor/JobRecord.h"
#include "platform/SimpleEvent.h"
#include "platform/TextStream.h"
#include "platform/WaitableFlag.h"

class QAction;
class QMenu;
class TdmLog;
class TdmRegistryCtl;
class TSpoolCheckThread;
namespace platform {
class TTimer;
}

inline constexpr int kMaxPrinters = 256;

// The settings key of the whole system, under HKEY_LOCAL_MACHINE.
inline constexpr const char* kSettingKey = "SOFTWARE\\Vantorel\\Setting";
// The per-user key, under HKEY_CURRENT_USER.
inline constexpr const char* kUserKey = "Software\\Vantorel";

// Which window of the tray menu is open (busyDialog); only zero or not is ever tested.
enum MenuWindow : int {
  kNoMenuWindow = 0,
  kMenuPrintCalc = 1,
  kMenuPrintLog = 2,
  kMenuOption = 3,
  kMenuVersionOrPassword = 4,  // the version box, or the password dialog before the options or for setting it
  kMenuChgPassword = 5,
  kMenuDelPassword = 6,
};

// The monitor's hidden main form: the tray icon and its menu, the printer table and the
// watchers, the status poll, and the job-record store (JobRecordStore.cpp).
class TfrmMain : public QWidget {
 public:
  explicit TfrmMain(QWidget* owner = nullptr);
  ~TfrmMain() override;

  // --- Event handlers.
  void FormCreate();
  void FormClose();
  void Timer1Timer();
  void mmPrintCalcClick();
  void mmPrintLogClick();
  void mmVersionClick();
  void mmExitClick();
  // The tray icon's mouse events: only a right-button press opens PopupMenu1, at the cursor.
  void TrayIconMessage(QSystemTrayIcon::ActivationReason reason);

  // --- The one-window rule of the tray menu.
  // While a menu window is open, shows the refusal and returns true; else returns false.
  bool RefuseWhileBusy();
  // Unless refused, busyDialog holds `which` while showModal shows the window modally, and
  // is 0 again afterwards, whatever the window's result.
  void ShowMenuWindow(MenuWindow which, const std::function<void()>& showModal);

  // --- Printer listing.
  int GetPrinterCount();
  std::string GetPrinterName(int index, std::string& serverName);

  // --- Job-record store.
  void WriteJobRecord();
  bool ReadDataRecord(bool openFirst, bool closeAfter, const std::string& fileName);
  int FindComma(const char* line, int start);
  bool LockData();
  void UnlockData();
  std::string LastErrorText();

  // --- Components.
  QMenu* PopupMenu1 = nullptr;
  QAction* mmPrintCalc = nullptr;
  QAction* mmPrintLog = nullptr;
  QAction* mmOption = nullptr;
  QAction* N3 = nullptr;
  QAction* mmSetPassword = nullptr;
  QAction* mmChgPassword = nullptr;
  QAction* mmDelPassword = nullptr;
  QAction* N2 = nullptr;
  QAction* mmVersion = nullptr;
  QAction* N1 = nullptr;
  QAction* mmExit = nullptr;
  platform::TTimer* Timer1 = nullptr;
  QSystemTrayIcon* trayIcon = nullptr;

  // --- Members.
  std::array<std::unique_ptr<TSpoolCheckThread>, kMaxPrinters> watchers;
  platform::TextReader dataFile;
  int busyDialog = 0;
  TdmRegistryCtl* registry = nullptr;
  TdmLog* log = nullptr;
  int printerCount = 0;
  std::array<std::string, kMaxPrinters> printerNames;
  std::array<std::string, kMaxPrinters> serverNames;
  std::atomic<int> watcherIndex{0};
  std::array<std::atomic<bool>, kMaxPrinters> watcherRunning{};
  // A watcher blocks on its stop flag too, so that it wakes only for work or a stop.
  std::array<platform::TWaitableFlag, kMaxPrinters> watcherStop;
  JobRecord jobRecord;
  std::string dataFileDirectory;
  std::unique_ptr<platform::TSimpleEvent> dataLock;
  int passwordMode = 0;
  DataRecord readRecord;
  std::string computerName;
  std::string userName;

  // Run once closing has completed. The start-up routine ends the message loop here, as
  // closing the main form ends the program.
  std::function<void()> OnClosed;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool created_ = false;  // FormCreate has finished: the status poll may close the form
  bool closed_ = false;   // FormClose has run: no tick reads the freed registry module
};

// The monitor's main form; the watchers reach it through this.
extern TfrmMain* frmMain;
