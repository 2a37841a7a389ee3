#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/spooler/Spooler.h"

// A spooler that plays a script per printer, for tests of the watcher's own logic. Each
// printer has a queue of steps, consumed in order by the calls they answer: an open or a
// registration takes a failure step at the head of the queue (else it succeeds), a wait
// takes a timeout or a wait failure, and a pending notification (or a next-notification
// failure) makes the wait signalled and is taken by the next-notification call. With
// nothing for it in the queue, a wait blocks until a step is played, its stop flag is
// raised or its time-out has passed. The back-end records what was called, so that tests
// can check it.
namespace spooler {

struct ScriptStep {
  enum class Kind { Notify, Timeout, WaitFails, FindNextFails, OpenFails, FindFirstFails, Throw };
  Kind kind = Kind::Timeout;
  uint32_t reason = 0;    // Notify, FindNextFails: the change reason given out
  bool withData = false;  // Notify: a data block with `entries`, else none
  std::vector<NotifyEntry> entries;
  int error = 0;  // the failures: the last error left behind
};

// A notification with data (an empty list makes a block without entries).
ScriptStep Notify(uint32_t reason, std::vector<NotifyEntry> entries);
// A notification that brought no data.
ScriptStep NotifyWithoutData(uint32_t reason);
// A wait that times out.
ScriptStep Timeout();
ScriptStep WaitFails(int error);
// The wait is signalled, and the next-notification call fails with this reason.
ScriptStep FindNextFails(int error, uint32_t reason = 0);
ScriptStep OpenFails(int error);
ScriptStep FindFirstFails(int error);
// The wait is signalled, and the next-notification call throws std::bad_alloc.
ScriptStep Throws();

class ScriptedSpooler : public Spooler {
 public:
  // A printer that can be opened and listed. Opening any other name fails (ENOENT).
  void AddPrinter(const std::string& printerName, const std::string& serverName = "");
  // Appends steps to the printer's script; wakes a wait on it.
  void Play(const std::string& printerName, std::vector<ScriptStep> steps);
  // Makes EnumPrinters fail with this error (0: succeed).
  void FailEnumPrinters(int error);

  // Waits, at most timeoutMs, until a wait on the printer blocks with nothing in its
  // script for it: everything played so far has been taken and handled.
  bool WaitUntilIdle(const std::string& printerName, int timeoutMs);

  // What was called, in order: "open NAME -> H", "open NAME -> failed", "find-first H -> C",
  // "find-first H -> failed", "find-next C", "find-next C -> failed", "free",
  // "close-printer H", "close-change C". Waits are not recorded.
  std::vector<std::string> Calls() const;
  int OpenPrinterCount() const;        // printer handles open now
  int OpenRegistrationCount() const;   // registrations open now
  int OutstandingDataCount() const;    // data blocks given out and not freed
  int BadFreeCount() const;            // frees of a block not given out (or freed twice)
  int WaitCount() const;               // waits begun, on any registration
  // Every filter and every set of options passed, registration and next-notification alike.
  std::vector<uint32_t> Filters() const;
  std::vector<NotifyOptions> OptionsSeen() const;

  bool EnumPrinters(std::vector<PrinterInfo>& printers) override;
  PrinterHandle OpenPrinter(const std::string& printerName) override;
  void ClosePrinter(PrinterHandle printer) override;
  ChangeHandle FindFirstPrinterChangeNotification(PrinterHandle printer, uint32_t filter,
                                                  const NotifyOptions& options) override;
  WaitResult WaitForChange(ChangeHandle change, int timeoutMs,
                           const platform::TWaitableFlag* stop = nullptr) override;
  bool FindNextPrinterChangeNotification(ChangeHandle change, uint32_t& changeReason, const NotifyOptions& options,
                                         NotifyInfo*& data) override;
  void FreePrinterNotifyInfo(NotifyInfo* data) override;
  void FindClosePrinterChangeNotification(ChangeHandle change) override;

 private:
  struct Printer {
    std::string serverName;
    std::deque<ScriptStep> script;
    bool idle = false;  // a wait blocks on it with nothing to take
  };

  // The printer whose script answers calls on the handle, or nullptr.
  Printer* PrinterOfChange(ChangeHandle change);
  static bool AnswersWait(const ScriptStep& step);
  static bool AnswersFindNext(const ScriptStep& step);
  void Record(std::string call);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> order_;  // printers in the order added
  std::map<std::string, Printer> printers_;
  std::map<PrinterHandle, std::string> openPrinters_;
  std::map<ChangeHandle, std::string> openChanges_;
  std::set<const NotifyInfo*> outstanding_;
  intptr_t nextHandle_ = 1;
  int enumError_ = 0;
  int badFrees_ = 0;
  int waits_ = 0;
  std::vector<std::string> calls_;
  std::vector<uint32_t> filters_;
  std::vector<NotifyOptions> options_;
};

}  // namespace spooler
