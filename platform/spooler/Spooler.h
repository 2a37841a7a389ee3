#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/WaitableFlag.h"

// The print spooler as the watcher and the printer listing see it: printers, and change
// notifications per printer. Back-ends: CUPS (cups/) and, for tests, a scripted one
// (tests/support/ScriptedSpooler.h).
// Every call may be made on any thread; a failing call leaves its reason in the calling
// thread's last error (platform/os/LastError.h).
namespace spooler {

// Change reasons (bits of a notification's change reason).
inline constexpr uint32_t kChangeAddJob = 0x100;
inline constexpr uint32_t kChangeSetJob = 0x200;
inline constexpr uint32_t kChangeDeleteJob = 0x400;
inline constexpr uint32_t kChangeWriteJob = 0x800;
inline constexpr uint32_t kChangeAll = 0x7777FFFF;

enum class NotifyType : uint16_t { Printer = 0, Job = 1 };

// Printer fields.
inline constexpr uint16_t kPrinterServerName = 0x00;
inline constexpr uint16_t kPrinterPrinterName = 0x01;
inline constexpr uint16_t kPrinterShareName = 0x02;
inline constexpr uint16_t kPrinterCJobs = 0x14;  // number: the printer's job count
inline constexpr uint16_t kPrinterTotalPages = 0x16;
inline constexpr uint16_t kPrinterPagesPrinted = 0x17;

// Job fields.
inline constexpr uint16_t kJobPrinterName = 0x00;  // text
inline constexpr uint16_t kJobMachineName = 0x01;  // text: two backslashes, then the computer name
inline constexpr uint16_t kJobUserName = 0x03;     // text
inline constexpr uint16_t kJobDevMode = 0x09;      // deviceMode
inline constexpr uint16_t kJobTotalPages = 0x14;   // number
inline constexpr uint16_t kJobPagesPrinted = 0x15; // number

// The part of a job's device mode that the system reads.
struct DeviceMode {
  int16_t copies = 1;
};

// One entry of a notification. Which member carries the value depends on the field.
struct NotifyEntry {
  NotifyType type = NotifyType::Job;
  uint16_t field = 0;
  int32_t id = 0;          // the job id (job entries); for printer entries 0, or the job the entry tells of
  uint32_t number = 0;     // counts: pages, the job count
  std::string text;        // names, UTF-8
  DeviceMode deviceMode;   // kJobDevMode
};

// Entries as the back-ends build them.
NotifyEntry JobText(int32_t jobId, uint16_t field, std::string text);
NotifyEntry JobNumber(int32_t jobId, uint16_t field, uint32_t number);
NotifyEntry JobCopies(int32_t jobId, int16_t copies);
// jobId: the job that a printer entry tells of (the job that left, with a job count).
NotifyEntry PrinterNumber(uint16_t field, uint32_t number, int32_t jobId = 0);

// The data of one notification. Owned by the spooler until FreeNotifyInfo.
struct NotifyInfo {
  std::vector<NotifyEntry> entries;
};

// Which fields a registration asks for; passed with every registration and every
// next-notification call.
struct NotifyOptions {
  uint32_t version = 2;
  uint32_t flags = 0;
  std::vector<uint16_t> printerFields;
  std::vector<uint16_t> jobFields;
};

struct PrinterInfo {
  std::string printerName;
  std::string serverName;  // empty for a printer of this computer
};

using PrinterHandle = intptr_t;  // 0: none
using ChangeHandle = intptr_t;   // kInvalidChange: none
inline constexpr ChangeHandle kInvalidChange = -1;

enum class WaitResult { Signalled, Timeout, Failed };
// A wait without a time limit.
inline constexpr int kWaitForever = -1;

class Spooler {
 public:
  virtual ~Spooler() = default;

  // This computer's printers and its connections to printers of other computers.
  // False when the listing fails.
  virtual bool EnumPrinters(std::vector<PrinterInfo>& printers) = 0;

  // 0 when the printer cannot be opened.
  virtual PrinterHandle OpenPrinter(const std::string& printerName) = 0;
  virtual void ClosePrinter(PrinterHandle printer) = 0;

  // Registers for the printer's change notifications. kInvalidChange on failure.
  virtual ChangeHandle FindFirstPrinterChangeNotification(PrinterHandle printer, uint32_t filter,
                                                          const NotifyOptions& options) = 0;
  // Waits until a notification is pending on the registration, at most timeoutMs
  // (kWaitForever: without limit). A stop flag, when given, ends the wait as a time-out
  // once no notification is pending; it is seen whenever it was raised, before the call
  // included.
  virtual WaitResult WaitForChange(ChangeHandle change, int timeoutMs,
                                   const platform::TWaitableFlag* stop = nullptr) = 0;
  // Takes the next pending notification: its change reason and its data (nullptr when the
  // change brought none). False when the call fails.
  virtual bool FindNextPrinterChangeNotification(ChangeHandle change, uint32_t& changeReason,
                                                 const NotifyOptions& options, NotifyInfo*& data) = 0;
  virtual void FreePrinterNotifyInfo(NotifyInfo* data) = 0;
  virtual void FindClosePrinterChangeNotification(ChangeHandle change) = 0;
};

// The spooler the monitor uses. Until one is installed, the CUPS back-end is made on first use.
Spooler& TheSpooler();
// Installs another back-end (tests). Returns the previous one.
std::unique_ptr<Spooler> InstallSpooler(std::unique_ptr<Spooler> spooler);

}  // namespace spooler
