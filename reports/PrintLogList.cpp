#include "reports/PrintLogList.h"

#include <QCollator>
#include <QString>
#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "monitor/JobRecord.h"

namespace {

constexpr uint64_t kNoStamp = std::numeric_limits<uint64_t>::max();

// value as "%0<width>d" (pad '0') or "%<width>d" (pad ' ') writes a value that is never
// negative.
void AppendPadded(std::string& out, unsigned value, size_t width, char pad) {
  char digits[16];
  const auto length = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  if (length < width) out.append(width - length, pad);
  out.append(digits, length);
}

void AppendDecimal(std::string& out, int32_t value) {
  char digits[16];
  out.append(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
}

// The time stamp "yyyy-mm-dd hh:mm:ss" as one number, when it takes its usual 19
// characters: a year of four digits and two digits for every other part. Such stamps
// differ first in a digit at the same place, so their numbers are in the order of their
// text. A record that a damaged line made (year 0, a month of 65535) gets kNoStamp.
uint64_t StampOf(const platform::SystemTime& t) {
  if (t.year < 1000 || t.year > 9999) return kNoStamp;
  uint64_t stamp = t.year;
  for (const unsigned part : {t.month, t.day, t.hour, t.minute, t.second}) {
    if (part > 99) return kNoStamp;
    stamp = stamp * 100 + part;
  }
  return stamp;
}

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// A data line that makes a record has at least 22 bytes ("1,20060315090507,,,,,"); the
// room asked for and never used costs no memory.
void PrintLogList::Reserve(size_t bytes) {
  constexpr size_t kShortestRecord = 22;
  text_.reserve(bytes);
  starts_.reserve(bytes / kShortestRecord + 1);
  entries_.reserve(bytes / kShortestRecord);
}

void PrintLogList::Add(const DataRecord& record) {
  const platform::SystemTime& t = record.time;
  AppendPadded(text_, t.year, 4, ' ');
  const std::pair<char, unsigned> parts[] = {{'-', t.month}, {'-', t.day}, {' ', t.hour}, {':', t.minute}, {':', t.second}};
  for (const auto& [separator, part] : parts) {
    text_.push_back(separator);
    AppendPadded(text_, part, 2, '0');
  }
  text_.push_back(',');
  for (const std::string_view name : {record.printerName, record.machineName, record.userName}) {
    text_ += name;
    text_.push_back(',');
  }
  AppendDecimal(text_, record.printed);
  text_.push_back(',');
  entries_.push_back({StampOf(t), static_cast<uint32_t>(starts_.size() - 1)});
  starts_.push_back(text_.size());
}

std::string_view PrintLogList::Line(const Entry& entry) const {
  const uint64_t begin = starts_[entry.line];
  return std::string_view(text_).substr(begin, starts_[entry.line + 1] - begin);
}

// Collating a million lines would take seconds; the stamps put almost all of them in
// order at the cost of comparing numbers. Two lines with usual stamps that differ have
// their first difference at a digit of the stamp, the same characters before it: a
// locale's collation, whatever it does with case, blanks and punctuation, orders such
// lines as those two digits, which is the order of the stamps' numbers. So the lines
// with usual stamps are sorted by number and only those of one second are collated among
// themselves; the few lines without a usual stamp are collated and merged in by collation.
void PrintLogList::Sort(const QCollator& collator) {
  const auto stampedEnd =
      std::partition(entries_.begin(), entries_.end(), [](const Entry& e) { return e.stamp != kNoStamp; });
  std::sort(entries_.begin(), stampedEnd, [](const Entry& a, const Entry& b) { return a.stamp < b.stamp; });
  for (auto run = entries_.begin(); run != stampedEnd;) {
    const uint64_t stamp = run->stamp;
    const auto next = std::find_if(run + 1, stampedEnd, [stamp](const Entry& e) { return e.stamp != stamp; });
    if (next - run > 1) SortByCollation(run, next, collator);
    run = next;
  }
  SortByCollation(stampedEnd, entries_.end(), collator);
  MergeUnstamped(stampedEnd, collator);
}

void PrintLogList::SortByCollation(std::vector<Entry>::iterator first, std::vector<Entry>::iterator last,
                                   const QCollator& collator) const {
  std::vector<std::pair<QString, Entry>> keyed;
  keyed.reserve(static_cast<size_t>(last - first));
  for (auto it = first; it != last; ++it) keyed.emplace_back(ToQString(Line(*it)), *it);
  std::sort(keyed.begin(), keyed.end(),
            [&collator](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
  for (auto& [text, entry] : keyed) *first++ = entry;
}

// Each line without a usual stamp, in collation order, goes after every stamped line
// that does not collate after it.
void PrintLogList::MergeUnstamped(std::vector<Entry>::iterator stampedEnd, const QCollator& collator) {
  if (stampedEnd == entries_.end()) return;
  const std::vector<Entry> unstamped(stampedEnd, entries_.end());
  entries_.erase(stampedEnd, entries_.end());
  std::vector<Entry> merged;
  merged.reserve(entries_.size() + unstamped.size());
  auto from = entries_.cbegin();
  for (const Entry& line : unstamped) {
    const QString text = ToQString(Line(line));
    const auto to = std::upper_bound(from, entries_.cend(), text, [&](const QString& t, const Entry& e) {
      return collator.compare(t, ToQString(Line(e))) < 0;
    });
    merged.insert(merged.end(), from, to);
    merged.push_back(line);
    from = to;
  }
  merged.insert(merged.end(), from, entries_.cend());
  entries_ = std::move(merged);
}
