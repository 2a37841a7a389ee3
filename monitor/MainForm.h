#pragma once
#include <QSystemTrayIcon>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "monitor/DataFile.h"
#include "monitor/JobRecord.h"
#include "platform/gui/Application.h"
#include "platform/os/SharedPresence.h"
#include "platform/os/SimpleEvent.h"
#include "platform/os/WaitableFlag.h"
#include "shared/StopHandshake.h"  // kSettingKey, where every setting of the system lives

class QAction;
class QMenu;
class TdmLog;
class TdmRegistryCtl;
class TSpoolCheckThread;
namespace platform {
class TTimer;
}

inline constexpr int kMaxPrinters = 256;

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
  void mmOptionClick();
  void mmSetPasswordClick();
  void mmChgPasswordClick();
  void mmDelPasswordClick();
  void mmVersionClick();
  void mmExitClick();
  // The tray icon's mouse events: only a right-button press opens PopupMenu1, at the cursor.
  void TrayIconMessage(QSystemTrayIcon::ActivationReason reason);

  // --- Ending on a stop request, whatever is open.
  // Closes every box and menu window (a box answers OK, so a watcher waiting for one goes
  // on) and, from now on, shows no box (nobody would answer it); closes the form once no menu
  // window and no box is open any more, so that closing runs outside their loops. Until
  // then it looks again every few milliseconds.
  void CloseWhenFree();

  // --- The one-window rule of the tray menu.
  // While a menu window is open, shows the refusal and returns true; else returns false.
  bool RefuseWhileBusy();
  // Unless refused, busyDialog holds `which` while showModal shows the window modally, and
  // is 0 again afterwards, whatever the window's result.
  void ShowMenuWindow(MenuWindow which, const std::function<void()>& showModal);

  // --- The settings password (SettingsPassword.cpp).
  // True when the entry is the password whose digest "PGSpoolSize" holds; an empty entry
  // never is.
  bool CheckPassword(const std::string& entered);
  // The digest stored for a password: a salted password string that only
  // CheckPassword can match an entry against; empty for an empty password, or when it
  // cannot be made.
  static std::string MakePasswordDigest(const std::string& password);

  // --- Printer listing.
  int GetPrinterCount();
  std::string GetPrinterName(int index, std::string& serverName);

  // --- Job-record store.
  void WriteJobRecord();
  bool ReadDataRecord(bool openFirst, bool closeAfter, const std::string& fileName);
  int FindComma(const char* line, int start);
  bool LockData();
  // Takes the data lock only when it is free now; false, with nothing taken, when it is not.
  bool TryLockData();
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
  JobRecord jobRecord{{0, {}, {}, {}, 0, 0, 0}, {}};  // zeros until a watcher hands a job over
  std::string dataFileDirectory;
  std::unique_ptr<platform::TSimpleEvent> dataLock;
  int passwordMode = 0;
  DataRecord readRecord;
  DataFileReader dataFile{readRecord};
  std::string computerName;
  std::string userName;

  // The tray menu's windows, each shown modally; the start-up routine sets them once it has
  // made the windows. One left empty shows nothing.
  std::function<void()> ShowPrintCalc;
  std::function<void()> ShowPrintLog;
  std::function<void()> ShowOption;
  std::function<void()> ShowVersion;

  // False when FormCreate found a machine-wide place that it cannot write: it has said so,
  // started no watcher, and the program is to end.
  bool Recording() const { return recording_; }

  // Run once closing has completed. The start-up routine ends the message loop here, as
  // closing the main form ends the program.
  std::function<void()> OnClosed;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Whether "PGSpoolOnOff" says that a settings password is set.
  bool PasswordIsSet();
  // The password items as they are while a password is set, or while none is.
  void EnablePasswordItems(bool passwordSet);
  // Shows the password dialog laid out for the mode; true when it was closed with OK.
  bool AskPassword(int mode);
  // The same, then checks the current password: true when it is right; after the
  // wrong-password box, or when cancelled, false.
  bool AskCurrentPassword(int mode);
  // The new password of the dialog's two new entries; empty unless they are equal.
  std::string AgreedNewPassword() const;
  // Stores the digest of a new password in "PGSpoolSize"; false when it could not be made
  // or the registry did not take it.
  bool StorePasswordDigest(const std::string& password);

  // Says, in a box and in the log, which machine-wide place (the registry hive, the data
  // folder) this user cannot write and why; true when every one can be written.
  bool PlacesWritable();

  // Held from start to end beside every other user's monitor: the stop request, which all
  // of them read in the one machine hive, is answered by the last one to end.
  std::optional<platform::TSharedPresence> presence_;
  bool recording_ = true;
  bool created_ = false;         // FormCreate has finished: the status poll may close the form
  bool closeRequested_ = false;  // CloseWhenFree is under way
  bool closed_ = false;          // FormClose has run: no tick reads the freed registry module
  std::optional<platform::UnattendedMessageBoxes> unattended_;  // once closing has begun
};

// The monitor's main form; the watchers reach it through this.
extern TfrmMain* frmMain;

// Holds frmMain's data lock for its own life and releases it on every way out, so that an
// exception under the lock does not leave every other user of it waiting for ever.
class DataLockHold {
 public:
  DataLockHold() { frmMain->LockData(); }
  ~DataLockHold() { frmMain->UnlockData(); }
  DataLockHold(const DataLockHold&) = delete;
  DataLockHold& operator=(const DataLockHold&) = delete;
};

// Takes frmMain's data lock only when it is free now, never waiting, and then holds it for
// its own life.
class DataLockTry {
 public:
  DataLockTry() : taken_(frmMain->TryLockData()) {}
  ~DataLockTry() {
    if (taken_) frmMain->UnlockData();
  }
  DataLockTry(const DataLockTry&) = delete;
  DataLockTry& operator=(const DataLockTry&) = delete;
  bool Taken() const { return taken_; }

 private:
  bool taken_;
};
