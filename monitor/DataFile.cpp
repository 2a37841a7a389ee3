// The data-file reader: each line parsed as the job-record store reads a record, ahead of
// the caller on the reader's workers.
#include "monitor/DataFile.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kNoWidth = static_cast<size_t>(-1);
constexpr size_t kLineSize = 256;  // the reader's line buffer: 255 characters and the zero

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

ParsedDataLine::Name NameBetween(int first, int end) {
  return {static_cast<uint8_t>(first), static_cast<uint8_t>(end - first)};
}

// Parses one line as ReadDataRecord's steps read it, noting how far they got; the job id
// is set last, and only when the id and all five commas are there. The text is the line in
// place: its padding may be read.
void ParseDataLine(std::string_view text, platform::LineMarks& commas, ParsedDataLine& parsed) {
  parsed.line = text.data();
  const std::string_view line = text.substr(0, commas.length());
  const int32_t id = NumberAt(line, 0, kNoWidth);
  if (id <= 0) return;
  commas.SkipTo(0);
  const int c = commas.Next();
  if (c < 0) return;
  platform::SystemTime time;
  ReadStamp(line, static_cast<size_t>(c + 1), time);
  const uint16_t stamp[] = {time.year, time.month, time.day, time.hour, time.minute, time.second};
  std::copy(std::begin(stamp), std::end(stamp), parsed.stamp);
  parsed.reached = ParsedDataLine::kTime;
  commas.SkipTo(c + 16);  // the stamp's place is not searched
  const int d = commas.Next();
  if (d < 0) return;
  parsed.names[0] = NameBetween(c + 16, d);
  parsed.reached = ParsedDataLine::kPrinterName;
  const int e = commas.Next();
  if (e < 0) return;
  parsed.names[1] = NameBetween(d + 1, e);
  parsed.reached = ParsedDataLine::kMachineName;
  const int f = commas.Next();
  if (f < 0) return;
  parsed.names[2] = NameBetween(e + 1, f);
  parsed.pages = NumberAt(line, static_cast<size_t>(f + 1), kNoWidth);
  parsed.reached = ParsedDataLine::kPages;
  const int g = commas.Next();
  if (g < 0) return;
  parsed.printed = NumberAt(line, static_cast<size_t>(g + 1), kNoWidth);
  parsed.jobId = id;
  parsed.reached = ParsedDataLine::kAll;
}

// A name that the line did not reach keeps its value; the value may lie in a block that
// the reader gives up at its next line, so it is copied out first.
void Keep(std::string_view& name, std::string& kept) {
  if (name.data() == kept.data()) return;
  kept.assign(name);
  name = kept;
}

platform::SystemTime TimeOf(const uint16_t (&stamp)[6]) {
  return {.year = stamp[0], .month = stamp[1], .dayOfWeek = 0, .day = stamp[2], .hour = stamp[3], .minute = stamp[4],
          .second = stamp[5], .milliseconds = 0};
}

// The record's names, in the order of the line's fields.
std::string_view DataRecord::* const kNames[] = {&DataRecord::printerName, &DataRecord::machineName, &DataRecord::userName};

// The lines are those of a 256-byte line buffer, whatever else the options say.
platform::ReadAhead::Options WithDataLines(platform::ReadAhead::Options options) {
  options.lineSize = kLineSize;
  return options;
}

}  // namespace

// The record's names may view the bytes that the lines give up, on their way to the next
// line or at the next file: they are copied out first, since that line may not reach them.
DataFileReader::DataFileReader(DataRecord& record, platform::ReadAhead::Options options)
    : record_(record), lines_(ParseDataLine, ',', [this] { KeepNames(); }, WithDataLines(options)) {}

void DataFileReader::KeepNames() {
  for (size_t i = 0; i < std::size(kNames); ++i) Keep(record_.*kNames[i], kept_[i]);
}

bool DataFileReader::ReadNext() {
  const ParsedDataLine* parsed = lines_.Next();
  if (parsed == nullptr) return false;
  const ParsedDataLine::Reached reached = parsed->reached;
  const auto name = [parsed](int which) {
    const ParsedDataLine::Name& at = parsed->names[which];
    return std::string_view(parsed->line + at.at, at.length);
  };
  if (reached == ParsedDataLine::kAll) {
    // The usual line, set in one go.
    record_ = {parsed->jobId, TimeOf(parsed->stamp), name(0), name(1), name(2), parsed->pages, parsed->printed};
    return true;
  }
  // The members are set as far as the line got; the others stay as they were.
  record_.jobId = -1;
  if (reached >= ParsedDataLine::kTime) record_.time = TimeOf(parsed->stamp);
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (reached >= ParsedDataLine::kPrinterName + static_cast<int>(i)) {
      record_.*kNames[i] = name(static_cast<int>(i));
    } else {
      Keep(record_.*kNames[i], kept_[i]);
    }
  }
  if (reached >= ParsedDataLine::kPages) record_.pages = parsed->pages;
  return true;
}
