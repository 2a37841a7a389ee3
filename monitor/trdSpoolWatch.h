#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "monitor/LogCodes.h"
#include "platform/SystemTime.h"
#include "platform/Thread.h"
#include "platform/spooler/Spooler.h"

// One entry of a watcher's job table. A slot is used exactly when jobId is not -1.
struct JobSlot {
  int32_t jobId = -1;
  std::string printerName;
  std::string machineName;
  std::string userName;
  int32_t pagesPrinted = -1;
  int32_t totalPages = -1;
  int32_t copies = 1;
  platform::SystemTime added;
};

inline constexpr int kJobSlots = 200;

// Follows one printer's change notifications and keeps its jobs in a job table; when the
// printer's queue has emptied, every qualifying job is recorded. Reaches the main form
// through frmMain.
class TSpoolCheckThread : public platform::TThread {
 public:
  TSpoolCheckThread();
  ~TSpoolCheckThread() override;

  // --- The job table (run only on the watcher's own thread, or by tests without one).
  void SetBuffer();
  void UpdateBuffer(int id);
  void UpdatePagesPrinted(int id);
  void UpdateCopies(int id);
  void DelBuffer(int id);

  std::string logText;
  int index = 0;
  bool isLocal = false;
  int changeFlags = 0;
  // The notified-job members: the values of the notification being handled.
  int32_t jobId = -1;
  std::string printerName;
  std::string machineName;
  std::string userName;
  int32_t pagesPrinted = -1;
  int32_t totalPages = -1;
  int32_t copies = 1;
  bool flushPending = false;
  std::array<JobSlot, kJobSlots> jobs;

 protected:
  void Execute() override;

 private:
  // What the body holds of the spooler: its printer handle, its registration and the
  // options that go with every registration and every next-notification call.
  struct Registration {
    spooler::PrinterHandle printer = 0;
    spooler::ChangeHandle change = spooler::kInvalidChange;
    spooler::NotifyOptions options;
  };

  void Watch(Registration& registration);
  // Opens the printer and registers for its notifications, logging with the given codes
  // (the first open and a re-open have codes of their own). False when the watcher ends.
  bool Register(Registration& registration, const LogCode& openFailed, const LogCode& opened,
                const LogCode& registerFailed);
  // Closes the printer, then the registration, whichever of them is open.
  void Close(Registration& registration);
  // One notification, steps 10 to 17 of a pass. False when the watcher ends.
  bool HandleNotification(Registration& registration);
  void HandleEntry(const spooler::NotifyEntry& entry);
  void HandleJobEntry(const spooler::NotifyEntry& entry);
  bool StopRequested() const;

  JobSlot* FindSlot(int32_t id);
  std::string ThisMachineName() const;
  template <class... Values>
  void Log(const LogCode& entry, const Values&... values);
};
