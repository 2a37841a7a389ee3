#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/JobRecord.h"
#include "monitor/LogCodes.h"
#include "platform/os/Thread.h"
#include "platform/spooler/Spooler.h"

// One entry of a watcher's job table: what it hands on, and whether the job has ended. A
// slot is used exactly when jobId is not -1.
struct JobSlot : JobRecord {
  // The job has left the printer's queue: a stop writes it though the queue has not emptied.
  bool ended = false;
};

// The job table's first size, and what it grows by when it is full.
inline constexpr int kJobSlots = 200;

// Follows one printer's change notifications and keeps its jobs in a job table; when the
// printer's queue has emptied, every qualifying job is recorded. Reaches the main form
// through frmMain. Its notified-job members (JobFields: jobId, printerName, machineName,
// userName, pagesPrinted, totalPages, copies) are the values of the notification being
// handled.
class TSpoolCheckThread : public platform::TThread, public JobFields {
 public:
  TSpoolCheckThread();
  ~TSpoolCheckThread() override;

  // --- The job table (run only on the watcher's own thread, or by tests without one).
  void SetBuffer();
  void UpdateBuffer(int id);
  void UpdatePagesPrinted(int id);
  void UpdateCopies(int id);
  void DelBuffer(int id);
  // The printer's queue has emptied: every used slot is handed on, in slot order.
  void FlushJobs();
  // A stop: the jobs that have left the queue are handed on, in slot order; the others stay.
  void FlushEndedJobs();
  // The slot holding the id ends.
  void JobEnded(int id);

  std::string logText;
  int index = 0;
  bool isLocal = false;
  int changeFlags = 0;
  bool flushPending = false;
  // Slots are numbered from 0 and scanned upward; the table grows when it is full.
  std::vector<JobSlot> jobs = std::vector<JobSlot>(kJobSlots);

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
  // (the first open and a re-open have codes of their own). False when it failed.
  bool Register(Registration& registration, const LogCode& openFailed, const LogCode& opened,
                const LogCode& registerFailed);
  // Opens and registers anew, again and again with a growing pause, until it succeeds or a
  // stop is asked for. False on a stop.
  bool Reopen(Registration& registration);
  // Closes the printer, then the registration, whichever of them is open.
  void Close(Registration& registration);
  // One notification, steps 10 to 17 of a pass. False when a stop ends the watcher.
  bool HandleNotification(Registration& registration);
  void HandleEntry(const spooler::NotifyEntry& entry);
  void HandleJobEntry(const spooler::NotifyEntry& entry);
  platform::TWaitableFlag& StopFlag() const;
  bool StopRequested() const;

  // The notified-job members, as the one job they tell of.
  JobFields& Notified() { return *this; }
  JobSlot* FindSlot(int32_t id);
  // A free slot for SetBuffer: the lowest one, or the first of those that growing adds.
  JobSlot& FreeSlot();
  // Logs the slot's line, records the job if it qualifies, and frees the slot.
  void HandOver(JobSlot& slot);
  std::string ThisMachineName() const;
  template <class... Values>
  void Log(const LogCode& entry, const Values&... values);
};
