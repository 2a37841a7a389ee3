#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/SystemTime.h"
#include "platform/Thread.h"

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
};
