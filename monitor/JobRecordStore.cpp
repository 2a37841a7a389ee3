// The job-record store of the main form: the data-file writer and reader, the data lock
// and the per-user totals.
#include <charconv>
#include <cstring>
#include <exception>
#include <string_view>

#include "monitor/MainForm.h"
#include "platform/gui/Application.h"
#include "platform/os/LastError.h"
#include "shared/dmRegistry.h"

namespace {

constexpr const char* kErrorCaption = "Vantorel Error";

// The products and sums of the records are 32-bit and wrap around; done in 64 bits and
// narrowed, so that the wrap is defined.
int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

int32_t Times(int32_t a, int32_t b) { return Wrap32(int64_t{a} * int64_t{b}); }

// A name may come from another computer: a comma, a line break, 0x1A or any other control
// byte in it would shift the fields, forge a line or end the file for the reader, so each
// becomes a blank.
void AppendField(std::string& line, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    line.push_back(byte < 0x20 || c == ',' ? ' ' : c);
  }
}

void AppendNumber(std::string& line, int64_t value) {
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  line.append(digits, written.ptr);
}

// As "%02d" prints it: at least two digits.
void AppendTwoDigits(std::string& line, unsigned value) {
  if (value < 10) line.push_back('0');
  AppendNumber(line, value);
}

// The line of a finished job: its counts are the products with the copies.
DataRecord Recorded(const JobRecord& r) {
  DataRecord record;
  record.jobId = r.jobId;
  record.time = r.added;
  record.printerName = r.printerName;
  record.machineName = r.machineName;
  record.userName = r.userName;
  record.pages = Times(r.totalPages, r.copies);
  record.printed = Times(r.pagesPrinted, r.copies);
  return record;
}

int FindCommaIn(std::string_view line, int start) {
  if (start < 0 || static_cast<size_t>(start) > line.size()) return -1;
  const void* found = std::memchr(line.data() + start, ',', line.size() - static_cast<size_t>(start));
  return found == nullptr ? -1 : static_cast<int>(static_cast<const char*>(found) - line.data());
}

// A "PagesPrinted" that cannot be read counts as 0, as a missing one does. Letting the
// registry's error out would leave the data lock taken for good.
int32_t ReadPagesPrinted(TdmRegistryCtl& registry) {
  try {
    return registry.ReadInteger(platform::HKEY_CURRENT_USER, kUserKey, "PagesPrinted");
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

std::string DataLine(const DataRecord& r) {
  const platform::SystemTime& t = r.time;
  std::string line;
  line.reserve(48 + r.printerName.size() + r.machineName.size() + r.userName.size());
  AppendNumber(line, r.jobId);
  line.push_back(',');
  for (const unsigned part : {t.year, t.month, t.day, t.hour, t.minute, t.second}) AppendTwoDigits(line, part);
  line.push_back(',');
  AppendField(line, r.printerName);
  line.push_back(',');
  AppendField(line, r.machineName);
  line.push_back(',');
  AppendField(line, r.userName);
  line.push_back(',');
  AppendNumber(line, r.pages);
  line.push_back(',');
  AppendNumber(line, r.printed);
  line += "\r\n";
  return line;
}

void TfrmMain::WriteJobRecord() {
  const JobRecord& r = jobRecord;
  if (!dataFileDirectory.empty()) {
    const std::string fileName = dataFileDirectory + "/PrintData_" + userName + ".dat";
    // One write for the whole line, so that lines appended by other computers to a shared
    // folder never land inside it.
    if (!platform::AppendText(fileName, DataLine(Recorded(r)))) {
      platform::MessageBox(LastErrorText(), kErrorCaption, platform::MbIconStop);
      return;
    }
  }
  if (r.machineName != "\\\\" + computerName) return;
  const int32_t total = Wrap32(int64_t{ReadPagesPrinted(*registry)} + Times(r.pagesPrinted, r.copies));
  registry->WriteInteger(platform::HKEY_CURRENT_USER, kUserKey, "PagesPrinted", total);
  registry->WriteInteger(platform::HKEY_CURRENT_USER, kUserKey, "SheetsPrinted", total);
  registry->WriteString(platform::HKEY_CURRENT_USER, kUserKey, "PrinterName", r.printerName);
}

bool TfrmMain::ReadDataRecord(bool openFirst, bool closeAfter, const std::string& fileName) {
  if (openFirst && !dataFile.Open(fileName)) {
    platform::MessageBox(LastErrorText(), kErrorCaption, platform::MbIconStop);
    return false;
  }
  if (!dataFile.ReadNext()) {
    dataFile.Close();
    return false;
  }
  if (closeAfter) dataFile.Close();
  return true;
}

int TfrmMain::FindComma(const char* line, int start) { return FindCommaIn(std::string_view(line), start); }

bool TfrmMain::LockData() { return platform::TakeServicingMessages(*dataLock); }

bool TfrmMain::TryLockData() { return dataLock->TryTake(); }

void TfrmMain::UnlockData() { dataLock->SetEvent(); }

std::string TfrmMain::LastErrorText() { return platform::ErrorText(platform::LastError()); }
