// The job-record store of the main form: the data-file writer and reader, the data lock
// and the per-user totals.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <string_view>

#include "monitor/MainForm.h"
#include "platform/Application.h"
#include "platform/LastError.h"
#include "shared/dmRegistry.h"

namespace {

constexpr const char* kErrorCaption = "Vantorel Error";
constexpr size_t kNoWidth = static_cast<size_t>(-1);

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

bool IsScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The decimal number at pos, read as "%d" with the given width reads it: white space
// skipped, an optional sign, then digits, the sign and digits counting against the width.
// 0 where there is no number (also when pos lies beyond the line's end); a number too large
// for 32 bits wraps around.
int32_t NumberAt(std::string_view line, size_t pos, size_t width) {
  if (pos > line.size()) return 0;
  while (pos < line.size() && IsScanSpace(line[pos])) ++pos;
  const size_t end = pos + std::min(width, line.size() - pos);
  bool negative = false;
  if (pos < end && (line[pos] == '+' || line[pos] == '-')) {
    negative = line[pos] == '-';
    ++pos;
  }
  uint32_t value = 0;
  const size_t first = pos;
  for (; pos < end && line[pos] >= '0' && line[pos] <= '9'; ++pos) value = value * 10u + uint32_t(line[pos] - '0');
  if (pos == first) return 0;
  return static_cast<int32_t>(negative ? 0u - value : value);
}

int FindCommaIn(std::string_view line, int start) {
  if (start < 0 || static_cast<size_t>(start) > line.size()) return -1;
  const void* found = std::memchr(line.data() + start, ',', line.size() - static_cast<size_t>(start));
  return found == nullptr ? -1 : static_cast<int>(static_cast<const char*>(found) - line.data());
}

// Parses one line into the record, member by member as the fields are reached; the job id
// is set last, and only when the id and all five commas are there.
void ParseDataLine(std::string_view line, DataRecord& record) {
  record.jobId = -1;
  const int32_t id = NumberAt(line, 0, kNoWidth);
  if (id <= 0) return;
  const int c = FindCommaIn(line, 0);
  if (c < 0) return;
  const auto at = [c](int offset) { return static_cast<size_t>(c + offset); };
  platform::SystemTime& t = record.time;
  t.year = static_cast<uint16_t>(NumberAt(line, at(1), 4));
  t.month = static_cast<uint16_t>(NumberAt(line, at(5), 2));
  t.day = static_cast<uint16_t>(NumberAt(line, at(7), 2));
  t.hour = static_cast<uint16_t>(NumberAt(line, at(9), 2));
  t.minute = static_cast<uint16_t>(NumberAt(line, at(11), 2));
  t.second = static_cast<uint16_t>(NumberAt(line, at(13), 2));
  t.dayOfWeek = 0;
  t.milliseconds = 0;
  const int d = FindCommaIn(line, c + 16);
  if (d < 0) return;
  record.printerName.assign(line.substr(at(16), static_cast<size_t>(d - (c + 16))));
  const int e = FindCommaIn(line, d + 1);
  if (e < 0) return;
  record.machineName.assign(line.substr(static_cast<size_t>(d + 1), static_cast<size_t>(e - d - 1)));
  const int f = FindCommaIn(line, e + 1);
  if (f < 0) return;
  record.userName.assign(line.substr(static_cast<size_t>(e + 1), static_cast<size_t>(f - e - 1)));
  record.pages = NumberAt(line, static_cast<size_t>(f + 1), kNoWidth);
  const int g = FindCommaIn(line, f + 1);
  if (g < 0) return;
  record.printed = NumberAt(line, static_cast<size_t>(g + 1), kNoWidth);
  record.jobId = id;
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
  char line[256];
  if (!dataFile.ReadLine(line, sizeof line)) {
    dataFile.Close();
    return false;
  }
  ParseDataLine(std::string_view(line), readRecord);
  if (closeAfter) dataFile.Close();
  return true;
}

int TfrmMain::FindComma(const char* line, int start) { return FindCommaIn(std::string_view(line), start); }

bool TfrmMain::LockData() { return platform::TakeServicingMessages(*dataLock); }

void TfrmMain::UnlockData() { dataLock->SetEvent(); }

std::string TfrmMain::LastErrorText() { return platform::ErrorText(platform::LastError()); }
