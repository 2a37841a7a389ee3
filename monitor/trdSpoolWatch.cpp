#include "monitor/trdSpoolWatch.h"

#include <algorithm>
#include <chrono>

#include "monitor/MainForm.h"
#include "monitor/dmLogging.h"
#include "platform/os/LastError.h"

namespace {

// Bits of changeFlags.
constexpr int kJobAdded = 1;
constexpr int kJobDeleted = 2;
constexpr int kJobWritten = 4;

using std::chrono::milliseconds;

// A failed wait returns at once: a rest (which a stop ends at once) keeps a registration that
// has gone bad from spinning the watcher.
constexpr milliseconds kFailedWaitRest{500};
// The pauses between attempts to re-open: a scheduler that restarts is back within seconds.
constexpr milliseconds kFirstReopenPause{250};
constexpr milliseconds kLongestReopenPause{4000};

spooler::NotifyOptions WatchOptions() {
  spooler::NotifyOptions options;
  options.version = 2;
  options.flags = 0;  // never ask for a refresh of all fields
  options.printerFields = {spooler::kPrinterServerName, spooler::kPrinterPrinterName, spooler::kPrinterShareName,
                           spooler::kPrinterCJobs,      spooler::kPrinterTotalPages,  spooler::kPrinterPagesPrinted};
  options.jobFields = {spooler::kJobPrinterName, spooler::kJobMachineName,  spooler::kJobUserName,
                       spooler::kJobTotalPages,  spooler::kJobPagesPrinted, spooler::kJobDevMode};
  return options;
}

// Handles and addresses go into the log lines as the signed 32-bit numbers they were.
int AsLogNumber(intptr_t value) { return static_cast<int>(value); }

}  // namespace

TSpoolCheckThread::TSpoolCheckThread() = default;

TSpoolCheckThread::~TSpoolCheckThread() {
  // The body uses this object's members: it must have ended before they go.
  WaitFor();
}

template <class... Values>
void TSpoolCheckThread::Log(const LogCode& entry, const Values&... values) {
  if (!frmMain->log->Admits(entry.level)) return;
  FormatLogText(logText, entry, values...);
  frmMain->log->WriteLog(entry.code, entry.level, logText);
}

// --- The job table.

JobSlot* TSpoolCheckThread::FindSlot(int32_t id) {
  for (JobSlot& slot : jobs) {
    if (slot.jobId == id) return &slot;
  }
  return nullptr;
}

std::string TSpoolCheckThread::ThisMachineName() const { return "\\\\" + frmMain->computerName; }

JobSlot& TSpoolCheckThread::FreeSlot() {
  if (JobSlot* slot = FindSlot(-1)) return *slot;
  // A queue held up (a printer out of paper) keeps every job until it empties: none is
  // dropped, the table grows instead.
  const size_t used = jobs.size();
  jobs.resize(used + kJobSlots);
  Log(kLogJobTableGrown, jobs.size());
  return jobs[used];
}

void TSpoolCheckThread::SetBuffer() {
  // A job told again as new keeps its one slot: a second one would be written as well, with
  // counts it never gets.
  if (jobId != -1 && FindSlot(jobId) != nullptr) return;
  JobSlot& slot = FreeSlot();
  Log(kLogSetBuffer, jobId, totalPages);
  slot = JobSlot{{Notified(), platform::LocalTime()}, false};
  // A job of this computer is the logged-on user's, whatever name the spooler gave.
  if (machineName == ThisMachineName()) slot.userName = frmMain->userName;
}

void TSpoolCheckThread::UpdateBuffer(int id) {
  JobSlot* slot = FindSlot(id);
  if (slot == nullptr) return;
  Log(kLogUpdateBuffer, id, totalPages);
  slot->totalPages = totalPages;
}

void TSpoolCheckThread::UpdatePagesPrinted(int id) {
  if (JobSlot* slot = FindSlot(id)) slot->pagesPrinted = pagesPrinted;
}

void TSpoolCheckThread::UpdateCopies(int id) {
  if (JobSlot* slot = FindSlot(id)) slot->copies = copies;
}

void TSpoolCheckThread::DelBuffer(int id) {
  if (JobSlot* slot = FindSlot(id)) HandOver(*slot);
}

void TSpoolCheckThread::HandOver(JobSlot& slot) {
  Log(kLogDelBuffer, slot.jobId, slot.totalPages);
  // Jobs of this computer count on every printer; on a printer of this computer, every
  // computer's jobs count. A job known to have no pages never does.
  const bool recorded = slot.totalPages != 0 && (slot.machineName == ThisMachineName() || isLocal);
  if (recorded) {
    const DataLockHold hold;
    frmMain->jobRecord = slot;  // all of the slot but its end mark
    frmMain->WriteJobRecord();
  }
  slot.jobId = -1;
}

void TSpoolCheckThread::FlushJobs() {
  for (JobSlot& slot : jobs) {
    if (slot.jobId != -1) DelBuffer(slot.jobId);
  }
}

void TSpoolCheckThread::FlushEndedJobs() {
  for (JobSlot& slot : jobs) {
    if (slot.jobId != -1 && slot.ended) HandOver(slot);
  }
}

void TSpoolCheckThread::JobEnded(int id) {
  if (JobSlot* slot = FindSlot(id)) slot->ended = true;
}

// --- The watcher's body.

void TSpoolCheckThread::Execute() {
  // The main form learns from this flag that the watcher has ended, however it ended.
  struct EndOfBody {
    TSpoolCheckThread& watcher;
    ~EndOfBody() { frmMain->watcherRunning[watcher.index].store(false); }
  } end{*this};
  Registration registration;
  try {
    Watch(registration);
  } catch (...) {
    // Nothing of the body should throw; if something does, the watcher ends as after a
    // failure, and the rest of the monitor goes on.
    Close(registration);
  }
}

platform::TWaitableFlag& TSpoolCheckThread::StopFlag() const { return frmMain->watcherStop[index]; }

bool TSpoolCheckThread::StopRequested() const { return StopFlag().load(); }

void TSpoolCheckThread::Watch(Registration& registration) {
  for (JobSlot& slot : jobs) slot.jobId = -1;
  flushPending = false;
  index = frmMain->watcherIndex.load();
  isLocal = frmMain->serverNames[index].empty();
  Log(isLocal ? kLogWatchLocal : kLogWatchNetwork);
  // The start handshake: the main form starts the next watcher only after this.
  frmMain->watcherRunning[index].store(true);

  registration.options = WatchOptions();
  if (!Register(registration, kLogOpenFailed, kLogOpened, kLogFindFirstFailed)) return;
  // No message is ever addressed to a watcher: a pass has no queue of its own to service,
  // and its wait blocks until a notification comes or a stop is asked for.
  for (;;) {
    const spooler::WaitResult waited =
        spooler::TheSpooler().WaitForChange(registration.change, spooler::kWaitForever, &StopFlag());
    if (waited == spooler::WaitResult::Timeout) {
      if (StopRequested()) break;
      continue;
    }
    if (waited == spooler::WaitResult::Failed) StopFlag().WaitRaised(kFailedWaitRest);
    if (!HandleNotification(registration)) break;
  }
  // A stop: the jobs that have left the queue are written now; those still queued are
  // seen again by the next start.
  Close(registration);
  FlushEndedJobs();
}

bool TSpoolCheckThread::Reopen(Registration& registration) {
  Close(registration);
  milliseconds pause = kFirstReopenPause;
  // The table is kept through every attempt: its jobs are written once the printer is
  // watched again.
  while (!Register(registration, kLogReopenFailed, kLogReopened, kLogReFindFirstFailed)) {
    if (StopFlag().WaitRaised(pause)) return false;
    pause = std::min(pause * 2, kLongestReopenPause);
  }
  return true;
}

bool TSpoolCheckThread::Register(Registration& registration, const LogCode& openFailed, const LogCode& opened,
                                 const LogCode& registerFailed) {
  spooler::Spooler& spool = spooler::TheSpooler();
  registration.printer = spool.OpenPrinter(frmMain->printerNames[index]);
  if (registration.printer == 0) {
    Log(openFailed, platform::LastError());
    return false;
  }
  Log(opened, AsLogNumber(registration.printer));
  registration.change =
      spool.FindFirstPrinterChangeNotification(registration.printer, spooler::kChangeAll, registration.options);
  if (registration.change == spooler::kInvalidChange) {
    Log(registerFailed, platform::LastError());
    Close(registration);
    return false;
  }
  return true;
}

void TSpoolCheckThread::Close(Registration& registration) {
  spooler::Spooler& spool = spooler::TheSpooler();
  if (registration.printer != 0) spool.ClosePrinter(registration.printer);
  registration.printer = 0;
  if (registration.change != spooler::kInvalidChange) spool.FindClosePrinterChangeNotification(registration.change);
  registration.change = spooler::kInvalidChange;
}

bool TSpoolCheckThread::HandleNotification(Registration& registration) {
  changeFlags = 0;
  Notified() = JobFields();

  spooler::Spooler& spool = spooler::TheSpooler();
  uint32_t reason = 0;
  spooler::NotifyInfo* data = nullptr;
  const bool received = spool.FindNextPrinterChangeNotification(registration.change, reason, registration.options, data);
  if (!received) {
    Log(kLogFindNextFailed, platform::LastError());
    data = nullptr;  // a failed call brings no data
  }
  Log(kLogFindNext, static_cast<int>(reason), AsLogNumber(reinterpret_cast<intptr_t>(data)));

  if (reason & spooler::kChangeAddJob) {
    changeFlags |= kJobAdded;
    Log(kLogAddJob);
  }
  if (reason & spooler::kChangeDeleteJob) {
    changeFlags |= kJobDeleted;
    Log(kLogDeleteJob);
  }
  if (reason & spooler::kChangeWriteJob) {
    changeFlags |= kJobWritten;
    Log(kLogWriteJob);
  }

  const bool withData = data != nullptr;
  if (withData) {
    // Every block received is given back, also when handling it throws.
    struct Release {
      spooler::Spooler& spool;
      spooler::NotifyInfo* data;
      ~Release() { spool.FreePrinterNotifyInfo(data); }
    } release{spool, data};
    for (const spooler::NotifyEntry& entry : data->entries) HandleEntry(entry);
  } else if (changeFlags != 0) {
    // A change of jobs that came without data: the registration is taken as lost.
    return Reopen(registration);
  }

  if (changeFlags & kJobAdded) SetBuffer();
  // A deletion names the job that left the queue with the id of its last entry.
  if ((changeFlags & kJobDeleted) && withData) JobEnded(jobId);
  if (flushPending) {
    FlushJobs();
    flushPending = false;
  }
  // A call that fails while the handle stays signalled would never let the wait time out;
  // the stop flag is looked at after such a pass as after a time-out.
  return received || !StopRequested();
}

void TSpoolCheckThread::HandleEntry(const spooler::NotifyEntry& entry) {
  jobId = entry.id;
  Log(kLogEntryJobId, jobId);
  switch (entry.type) {
    case spooler::NotifyType::Printer:
      if (entry.field == spooler::kPrinterCJobs && entry.number == 0) flushPending = true;
      break;
    case spooler::NotifyType::Job:
      HandleJobEntry(entry);
      Log(kLogJobEntryDone);
      break;
  }
}

void TSpoolCheckThread::HandleJobEntry(const spooler::NotifyEntry& entry) {
  switch (entry.field) {
    case spooler::kJobPrinterName:
      printerName = entry.text;
      break;
    case spooler::kJobMachineName:
      machineName = entry.text;
      break;
    case spooler::kJobUserName:
      userName = entry.text;
      break;
    case spooler::kJobDevMode:
      copies = entry.deviceMode.copies;
      UpdateCopies(jobId);
      break;
    case spooler::kJobTotalPages:
      totalPages = static_cast<int32_t>(entry.number);
      UpdateBuffer(jobId);
      break;
    case spooler::kJobPagesPrinted:
      pagesPrinted = static_cast<int32_t>(entry.number);
      UpdatePagesPrinted(jobId);
      break;
    default:
      Log(kLogOtherJobField);
      break;
  }
}
