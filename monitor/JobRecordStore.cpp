// The job-record store of the main form: the data-file writer and reader, the data lock
// and the per-user totals.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <string_view>

#include "monitor/MainForm.h"
#include "platform/Application.h"
#include "platform/ByteScan.h"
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

// Nine digits or more do not fit one word: NumberAt reads those one by one.
constexpr size_t kWordDigits = 8;

// The value of the digits at p, at most `most` of them and up to the first other byte,
// and in `count` how many there were; a word at a time. The 8 bytes at p must be readable.
uint32_t PlainDigits(const char* p, size_t most, size_t& count) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  constexpr uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0u;
  constexpr uint64_t kZeros = 0x3030303030303030u;
  // A byte is a digit when its high nibble is 3 and adding 6 leaves it so; a carry out of
  // a byte that is no digit can only spoil the bytes behind it.
  const uint64_t others = ((word & kHighNibbles) ^ kZeros) | (((word + 0x0606060606060606u) & kHighNibbles) ^ kZeros);
  count = std::min(others == 0 ? kWordDigits : static_cast<size_t>(__builtin_ctzll(others)) / 8, most);
  if (count == 0) return 0;
  // The digits moved up to the word's top, the bytes below them zeros (leading zeros);
  // then pairs, quadruples and the whole, in three multiplications.
  uint64_t digits = (word - kZeros) << (8 * (kWordDigits - count));
  digits = digits * 10 + (digits >> 8);
  digits = ((digits & 0x000000FF000000FFu) * (100 + (1000000ull << 32)) +
            ((digits >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32))) >> 32;
  return static_cast<uint32_t>(digits);
}

// The decimal number at pos, read as "%d" with the given width reads it: white space
// skipped, an optional sign, then digits, the sign and digits counting against the width.
// 0 where there is no number (also when pos lies beyond the line's end); a number too large
// for 32 bits wraps around.
int32_t NumberAt(std::string_view line, size_t pos, size_t width) {
  if (pos > line.size()) return 0;
  // The writer's numbers: unsigned, fewer than nine digits, read whole.
  if (width > kWordDigits && pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
    size_t count = 0;
    const uint32_t value = PlainDigits(line.data() + pos, line.size() - pos, count);
    const size_t end = pos + count;
    if (count < kWordDigits && (end == line.size() || line[end] < '0' || line[end] > '9')) {
      return static_cast<int32_t>(value);
    }
  }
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

constexpr size_t kLineSize = 256;  // the reader's line buffer: 255 characters and the zero

// Where the commas of one line are, found sixteen bytes at a time in one pass, so that the
// field searches are bit steps. The line ends at its first zero byte, as the reader's
// zero-terminated line did.
class CommaMap {
 public:
  // Sixty-four bytes at a time, the last group reaching into the line's padding.
  explicit CommaMap(std::string_view line) {
    const size_t size = std::min(line.size(), kLineSize);
    length_ = size;
    for (size_t at = 0; at < size; at += 64) {
      const char* group = line.data() + at;
      uint64_t commas = 0;
      uint64_t zeros = 0;
      for (int chunk = 0; chunk < 4; ++chunk) {
        commas |= uint64_t{platform::MatchMask16(group + 16 * chunk, ',')} << (16 * chunk);
        zeros |= uint64_t{platform::MatchMask16(group + 16 * chunk, '\0')} << (16 * chunk);
      }
      const size_t rest = size - at;
      const uint64_t inLine = rest >= 64 ? ~uint64_t{0} : (uint64_t{1} << rest) - 1;
      zeros &= inLine;
      commas &= inLine;
      if (zeros != 0) {
        // The line ends at its first zero byte.
        const int zero = __builtin_ctzll(zeros);
        length_ = at + static_cast<size_t>(zero);
        bits_[at / 64] = commas & ((uint64_t{1} << zero) - 1);
        return;
      }
      bits_[at / 64] = commas;
    }
  }

  size_t length() const { return length_; }

  // The commas in order: Next gives the first from `start` on, then each following one;
  // -1 when there is none.
  void SkipTo(int start) {
    word_ = static_cast<size_t>(start) / 64;
    rest_ = word_ < kWords ? bits_[word_] & (~uint64_t{0} << (start % 64)) : 0;
  }

  int Next() {
    while (rest_ == 0) {
      if (++word_ >= kWords) return -1;
      rest_ = bits_[word_];
    }
    const int at = static_cast<int>(word_ * 64 + static_cast<size_t>(__builtin_ctzll(rest_)));
    rest_ &= rest_ - 1;
    return at;
  }

 private:
  static constexpr size_t kWords = kLineSize / 64;

  uint64_t bits_[kWords] = {};  // nothing at or behind the line's end
  size_t length_ = 0;
  size_t word_ = 0;             // where Next looks
  uint64_t rest_ = 0;           // the commas of that word not given yet
};

// Eight digit characters, or not.
bool AllDigits(uint64_t word) {
  constexpr uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0u;
  constexpr uint64_t kZeros = 0x3030303030303030u;
  return (word & kHighNibbles) == kZeros && ((word + 0x0606060606060606u) & kHighNibbles) == kZeros;
}

// The four two-digit numbers of eight digit characters, in 16-bit lanes, first pair lowest.
uint64_t DigitPairs(uint64_t word) {
  const uint64_t digits = word - 0x3030303030303030u;
  return (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFu;
}

uint16_t Lane(uint64_t pairs, int lane) { return static_cast<uint16_t>(pairs >> (16 * lane)); }

// The stamp's six members from the 14 characters at `stamp`, when they are all digits, as
// the writer leaves them: two word-wide steps instead of a scan per character.
bool ReadPlainStamp(std::string_view line, size_t stamp, platform::SystemTime& t) {
  if (stamp + 14 > line.size()) return false;
  uint64_t date;  // YYYYMMDD
  uint64_t time;  // DDhhmmss
  std::memcpy(&date, line.data() + stamp, 8);
  std::memcpy(&time, line.data() + stamp + 6, 8);
  if (!AllDigits(date) || !AllDigits(time)) return false;
  const uint64_t datePairs = DigitPairs(date);
  const uint64_t timePairs = DigitPairs(time);
  t.year = static_cast<uint16_t>(Lane(datePairs, 0) * 100 + Lane(datePairs, 1));
  t.month = Lane(datePairs, 2);
  t.day = Lane(datePairs, 3);
  t.hour = Lane(timePairs, 1);
  t.minute = Lane(timePairs, 2);
  t.second = Lane(timePairs, 3);
  return true;
}

// The stamp read as "%4d%2d%2d%2d%2d%2d" at fixed positions reads it.
void ReadStamp(std::string_view line, size_t stamp, platform::SystemTime& t) {
  if (!ReadPlainStamp(line, stamp, t)) {
    t.year = static_cast<uint16_t>(NumberAt(line, stamp, 4));
    t.month = static_cast<uint16_t>(NumberAt(line, stamp + 4, 2));
    t.day = static_cast<uint16_t>(NumberAt(line, stamp + 6, 2));
    t.hour = static_cast<uint16_t>(NumberAt(line, stamp + 8, 2));
    t.minute = static_cast<uint16_t>(NumberAt(line, stamp + 10, 2));
    t.second = static_cast<uint16_t>(NumberAt(line, stamp + 12, 2));
  }
  t.dayOfWeek = 0;
  t.milliseconds = 0;
}

// Copies a name field sixteen bytes at a time: for names of a few bytes the library's copy
// costs more in choosing its way than in copying. The source's padding makes the last
// chunk readable.
void SetText(std::string& to, std::string_view from) {
  constexpr size_t kChunk = 16;
  const size_t chunks = (from.size() + kChunk - 1) / kChunk;
  if (to.size() < chunks * kChunk) to.resize(chunks * kChunk);
  for (size_t i = 0; i < chunks; ++i) std::memcpy(to.data() + i * kChunk, from.data() + i * kChunk, kChunk);
  to.resize(from.size());
}

std::string_view Between(std::string_view line, int first, int end) {
  return line.substr(static_cast<size_t>(first), static_cast<size_t>(end - first));
}

// Parses one line into the record, member by member as the fields are reached; the job id
// is set last, and only when the id and all five commas are there. The text is the
// reader's line in place: its padding may be read.
void ParseDataLine(std::string_view text, DataRecord& record) {
  record.jobId = -1;
  CommaMap commas(text);
  const std::string_view line = text.substr(0, commas.length());
  const int32_t id = NumberAt(line, 0, kNoWidth);
  if (id <= 0) return;
  commas.SkipTo(0);
  const int c = commas.Next();
  if (c < 0) return;
  ReadStamp(line, static_cast<size_t>(c + 1), record.time);
  commas.SkipTo(c + 16);  // the stamp's place is not searched
  const int d = commas.Next();
  if (d < 0) return;
  SetText(record.printerName, Between(line, c + 16, d));
  const int e = commas.Next();
  if (e < 0) return;
  SetText(record.machineName, Between(line, d + 1, e));
  const int f = commas.Next();
  if (f < 0) return;
  SetText(record.userName, Between(line, e + 1, f));
  record.pages = NumberAt(line, static_cast<size_t>(f + 1), kNoWidth);
  const int g = commas.Next();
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
  std::string_view line;
  if (!dataFile.ReadLineInPlace(line, kLineSize)) {
    dataFile.Close();
    return false;
  }
  ParseDataLine(line, readRecord);
  if (closeAfter) dataFile.Close();
  return true;
}

int TfrmMain::FindComma(const char* line, int start) { return FindCommaIn(std::string_view(line), start); }

bool TfrmMain::LockData() { return platform::TakeServicingMessages(*dataLock); }

void TfrmMain::UnlockData() { dataLock->SetEvent(); }

std::string TfrmMain::LastErrorText() { return platform::ErrorText(platform::LastError()); }
