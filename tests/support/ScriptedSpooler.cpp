/*
 * Every call takes one mutex, consults or pops the head of the addressed printer's step queue,
 * appends to the call log and keeps count of open handles and data blocks handed out. Printer and
 * registration handles come from one shared counter, so no two of them are equal. Waits block on
 * one condition variable, which Play, a raised stop flag and the waits themselves signal. A
 * printer is marked idle while its wait blocks with nothing to take, and WaitUntilIdle watches
 * that mark.
 */
#include "support/ScriptedSpooler.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <optional>

#include "platform/os/LastError.h"

namespace spooler {

namespace {
// Sets only kind, error and reason; a notification without data is exactly this, with withData
// false and no entries.
ScriptStep Step(ScriptStep::Kind kind, int error = 0, uint32_t reason = 0) {
  ScriptStep step;
  step.kind = kind;
  step.error = error;
  step.reason = reason;
  return step;
}
}  // namespace

ScriptStep Notify(uint32_t reason, std::vector<NotifyEntry> entries) {
  ScriptStep step = Step(ScriptStep::Kind::Notify, 0, reason);
  step.withData = true;
  step.entries = std::move(entries);
  return step;
}
ScriptStep NotifyWithoutData(uint32_t reason) { return Step(ScriptStep::Kind::Notify, 0, reason); }
ScriptStep Timeout() { return Step(ScriptStep::Kind::Timeout); }
ScriptStep WaitFails(int error) { return Step(ScriptStep::Kind::WaitFails, error); }
ScriptStep FindNextFails(int error, uint32_t reason) { return Step(ScriptStep::Kind::FindNextFails, error, reason); }
ScriptStep OpenFails(int error) { return Step(ScriptStep::Kind::OpenFails, error); }
ScriptStep FindFirstFails(int error) { return Step(ScriptStep::Kind::FindFirstFails, error); }
ScriptStep Throws() { return Step(ScriptStep::Kind::Throw); }

void ScriptedSpooler::AddPrinter(const std::string& printerName, const std::string& serverName) {
  std::lock_guard lock(mutex_);
  // Adding a name a second time keeps its first place in the listing order and only updates the
  // server name.
  if (printers_.count(printerName) == 0) order_.push_back(printerName);
  printers_[printerName].serverName = serverName;
}

void ScriptedSpooler::Play(const std::string& printerName, std::vector<ScriptStep> steps) {
  {
    std::lock_guard lock(mutex_);
    Printer& printer = printers_.at(printerName);
    for (ScriptStep& step : steps) printer.script.push_back(std::move(step));
    // Cleared at once, so a WaitUntilIdle right after Play waits for the new steps to be taken
    // instead of seeing the old idle state.
    printer.idle = false;
  }
  changed_.notify_all();
}

void ScriptedSpooler::FailEnumPrinters(int error) {
  std::lock_guard lock(mutex_);
  enumError_ = error;
}

bool ScriptedSpooler::WaitUntilIdle(const std::string& printerName, int timeoutMs) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return printers_.at(printerName).idle; });
}

std::vector<std::string> ScriptedSpooler::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int ScriptedSpooler::OpenPrinterCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(openPrinters_.size());
}

int ScriptedSpooler::OpenRegistrationCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(openChanges_.size());
}

int ScriptedSpooler::OutstandingDataCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(outstanding_.size());
}

int ScriptedSpooler::BadFreeCount() const {
  std::lock_guard lock(mutex_);
  return badFrees_;
}

int ScriptedSpooler::WaitCount() const {
  std::lock_guard lock(mutex_);
  return waits_;
}

std::vector<uint32_t> ScriptedSpooler::Filters() const {
  std::lock_guard lock(mutex_);
  return filters_;
}

std::vector<NotifyOptions> ScriptedSpooler::OptionsSeen() const {
  std::lock_guard lock(mutex_);
  return options_;
}

void ScriptedSpooler::Record(std::string call) { calls_.push_back(std::move(call)); }

// Returns nullptr for handles that are closed or were never made. A registration is tied to its
// printer's name, so it reaches that printer's script.
ScriptedSpooler::Printer* ScriptedSpooler::PrinterOfChange(ChangeHandle change) {
  const auto found = openChanges_.find(change);
  return found == openChanges_.end() ? nullptr : &printers_.at(found->second);
}

// Open and registration failures are left for those calls; a wait that finds such a step at the
// head blocks as if the queue were empty.
bool ScriptedSpooler::AnswersWait(const ScriptStep& step) {
  return step.kind != ScriptStep::Kind::OpenFails && step.kind != ScriptStep::Kind::FindFirstFails;
}

// Only these kinds are taken by the next-notification call. Any other kind at the head makes that
// call fail with EAGAIN and stay where it is.
bool ScriptedSpooler::AnswersFindNext(const ScriptStep& step) {
  return step.kind == ScriptStep::Kind::Notify || step.kind == ScriptStep::Kind::FindNextFails ||
         step.kind == ScriptStep::Kind::Throw;
}

bool ScriptedSpooler::EnumPrinters(std::vector<PrinterInfo>& printers) {
  std::lock_guard lock(mutex_);
  // A nonzero error stays set, so every listing fails until it is reset to 0.
  if (enumError_ != 0) {
    platform::SetLastError(enumError_);
    return false;
  }
  printers.clear();
  for (const std::string& name : order_) printers.push_back({name, printers_.at(name).serverName});
  return true;
}

PrinterHandle ScriptedSpooler::OpenPrinter(const std::string& printerName) {
  std::lock_guard lock(mutex_);
  const auto found = printers_.find(printerName);
  int error = found == printers_.end() ? ENOENT : 0;
  // Only an OpenFails step at the very head is taken, and any other step stays for later calls. An
  // unknown name fails with ENOENT without touching any script.
  if (error == 0 && !found->second.script.empty() && found->second.script.front().kind == ScriptStep::Kind::OpenFails) {
    error = found->second.script.front().error;
    found->second.script.pop_front();
  }
  if (error != 0) {
    Record("open " + printerName + " -> failed");
    platform::SetLastError(error);
    return 0;
  }
  const PrinterHandle handle = nextHandle_++;
  openPrinters_[handle] = printerName;
  Record("open " + printerName + " -> " + std::to_string(handle));
  return handle;
}

void ScriptedSpooler::ClosePrinter(PrinterHandle printer) {
  std::lock_guard lock(mutex_);
  openPrinters_.erase(printer);
  Record("close-printer " + std::to_string(printer));
}

ChangeHandle ScriptedSpooler::FindFirstPrinterChangeNotification(PrinterHandle printer, uint32_t filter,
                                                                 const NotifyOptions& options) {
  std::lock_guard lock(mutex_);
  // The filter and the options are recorded before the handle is checked, so failed registrations
  // show up too.
  filters_.push_back(filter);
  options_.push_back(options);
  const auto found = openPrinters_.find(printer);
  int error = found == openPrinters_.end() ? EBADF : 0;
  if (error == 0) {
    std::deque<ScriptStep>& script = printers_.at(found->second).script;
    if (!script.empty() && script.front().kind == ScriptStep::Kind::FindFirstFails) {
      error = script.front().error;
      script.pop_front();
    }
  }
  if (error != 0) {
    Record("find-first " + std::to_string(printer) + " -> failed");
    platform::SetLastError(error);
    return kInvalidChange;
  }
  const ChangeHandle change = nextHandle_++;
  // The registration maps to the printer's name, so it still reaches the script after the printer
  // handle has been closed.
  openChanges_[change] = found->second;
  Record("find-first " + std::to_string(printer) + " -> " + std::to_string(change));
  return change;
}

WaitResult ScriptedSpooler::WaitForChange(ChangeHandle change, int timeoutMs, const platform::TWaitableFlag* stop) {
  // Made before the flag is first tested, ended after the lock is given up.
  std::optional<platform::TWaitableFlag::Waker> waker;
  if (stop != nullptr) {
    waker.emplace(*stop, [this] {
      // Notifying under the mutex means a waiter that has just found the flag down is already
      // asleep, so the wake-up is not lost.
      std::lock_guard lock(mutex_);
      changed_.notify_all();
    });
  }
  std::unique_lock lock(mutex_);
  ++waits_;
  Printer* printer = PrinterOfChange(change);
  if (printer == nullptr) {
    platform::SetLastError(EBADF);
    return WaitResult::Failed;
  }
  // The queue is read again at each check, since Play appends under the same lock.
  const auto pending = [printer] { return !printer->script.empty() && AnswersWait(printer->script.front()); };
  if (!pending()) {
    const auto woken = [&] { return pending() || (stop != nullptr && stop->load()); };
    // Idle is set and broadcast before blocking, so WaitUntilIdle sees that everything played so
    // far has been taken.
    printer->idle = true;
    changed_.notify_all();
    if (timeoutMs == kWaitForever) {
      changed_.wait(lock, woken);
    } else {
      changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
    }
    printer->idle = false;
    // Woken only by the stop flag or by the time-out, so it is reported as a time-out and the
    // queue is left untouched.
    if (!pending()) return WaitResult::Timeout;
  }
  const ScriptStep& step = printer->script.front();
  switch (step.kind) {
    case ScriptStep::Kind::Timeout:
      printer->script.pop_front();
      return WaitResult::Timeout;
    case ScriptStep::Kind::WaitFails: {
      const int error = step.error;
      printer->script.pop_front();
      platform::SetLastError(error);
      return WaitResult::Failed;
    }
    // Notify, FindNextFails and Throw steps stay queued for the next-notification call to consume.
    default:
      return WaitResult::Signalled;
  }
}

bool ScriptedSpooler::FindNextPrinterChangeNotification(ChangeHandle change, uint32_t& changeReason,
                                                        const NotifyOptions& options, NotifyInfo*& data) {
  std::lock_guard lock(mutex_);
  options_.push_back(options);
  data = nullptr;
  Printer* printer = PrinterOfChange(change);
  const std::string name = "find-next " + std::to_string(change);
  // Nothing pending: the call has nothing to give, as a call on an unsignalled handle.
  const bool signalled = printer != nullptr && !printer->script.empty() && AnswersFindNext(printer->script.front());
  if (!signalled) {
    Record(name + " -> failed");
    changeReason = 0;
    // EBADF for an unknown registration; EAGAIN when the head step is not one that this call
    // takes.
    platform::SetLastError(printer == nullptr ? EBADF : EAGAIN);
    return false;
  }
  ScriptStep step = std::move(printer->script.front());
  printer->script.pop_front();
  switch (step.kind) {
    case ScriptStep::Kind::Throw:
      Record(name + " -> threw");
      throw std::bad_alloc();
    case ScriptStep::Kind::FindNextFails:
      Record(name + " -> failed");
      changeReason = step.reason;
      platform::SetLastError(step.error);
      return false;
    default:
      Record(name);
      changeReason = step.reason;
      if (step.withData) {
        // Each block is tracked until it is freed, so OutstandingDataCount shows leaks and a
        // foreign or repeated free can be told apart.
        data = new NotifyInfo{std::move(step.entries)};
        outstanding_.insert(data);
      }
      return true;
  }
}

void ScriptedSpooler::FreePrinterNotifyInfo(NotifyInfo* data) {
  std::lock_guard lock(mutex_);
  Record("free");
  // A pointer that is not in the set, including nullptr or one already freed, is only counted and
  // never deleted.
  if (outstanding_.erase(data) == 0) {
    ++badFrees_;
    return;
  }
  delete data;
}

void ScriptedSpooler::FindClosePrinterChangeNotification(ChangeHandle change) {
  std::lock_guard lock(mutex_);
  openChanges_.erase(change);
  Record("close-change " + std::to_string(change));
}

}  // namespace spooler
