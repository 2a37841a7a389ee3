/*
 * Tests PrintLogList: each DataRecord added becomes one text line in the layout of a printf
 * format, and Sort orders those lines under a QCollator. Record and Time build records, and Printf
 * builds the line a record is expected to give. A seeded generator makes thousands of mixed
 * records, and the list's Sort is compared with std::stable_sort under the same collator for each
 * locale case.
 */
#include "reports/PrintLogList.h"

#include <gtest/gtest.h>

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "monitor/JobRecord.h"
#include "support/KeptText.h"

namespace {

// jobId and pages are fixed because the expected line holds neither; only the time, the three
// names and the printed count vary from record to record.
DataRecord Record(platform::SystemTime time, std::string printer, std::string machine, std::string user,
                  int32_t printed) {
  DataRecord record;
  record.jobId = 1;
  record.time = time;
  record.printerName = KeptText(std::move(printer));
  record.machineName = KeptText(std::move(machine));
  record.userName = KeptText(std::move(user));
  record.pages = 99;
  record.printed = printed;
  return record;
}

// Each part is narrowed to uint16_t, so values up to 65535 (damaged stamps included) reach the
// record unchanged; dayOfWeek and milliseconds stay zero because the line leaves them out.
platform::SystemTime Time(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                          unsigned second) {
  const auto u16 = [](unsigned v) { return static_cast<uint16_t>(v); };
  return {.year = u16(year), .month = u16(month), .dayOfWeek = 0, .day = u16(day), .hour = u16(hour),
          .minute = u16(minute), .second = u16(second), .milliseconds = 0};
}

// The year is blank-padded to at least four places and the other parts zero-padded to two, and
// wider values are not cut. Time(7,1,2,3,4,5) with printed -1 gives "   7-01-02 03:04:05,...,-1,",
// and a trailing comma always ends the line.
std::string Printf(const DataRecord& r) {
  char line[1024];
  std::snprintf(line, sizeof line, "%4d-%02d-%02d %02d:%02d:%02d,%s,%s,%s,%d,", r.time.year, r.time.month, r.time.day,
                r.time.hour, r.time.minute, r.time.second, std::string(r.printerName).c_str(),
                std::string(r.machineName).c_str(), std::string(r.userName).c_str(), r.printed);
  return line;
}

// The length is passed explicitly, so the list's lines reach QCollator as Qt decodes them as
// UTF-8, including lines with bytes that are not UTF-8.
QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The line is what the printf format of the list gives, also for the parts a damaged data
// line can give (years of one or five digits, parts beyond 99, negative counts).
TEST(PrintLogListTest, LinesAreWhatTheListFormatPrints) {
  const std::vector<DataRecord> records = {
      Record(Time(2006, 3, 15, 9, 5, 7), "LBP-3500", "\\\\PC-001", "alice", 12),
      Record(Time(0, 0, 0, 0, 0, 0), "", "", "", 0),
      Record(Time(7, 1, 2, 3, 4, 5), "経理部 プリンタ", "\\\\経理", "山田", -1),
      Record(Time(999, 10, 31, 23, 59, 59), "a", "b", "c", INT_MIN),
      Record(Time(65535, 65535, 100, 99, 65535, 10), "x", "y", "z", INT_MAX),
      Record(Time(10000, 12, 1, 0, 0, 60), "", "\\\\M", "", 10),
  };
  PrintLogList list;
  for (const DataRecord& record : records) list.Add(record);
  ASSERT_EQ(list.Count(), records.size());
  // The index names the record whose line differs.
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(list[i], Printf(records[i])) << i;
}

TEST(PrintLogListTest, SortOfNoLineOrOneLine) {
  // Default options: letter case counts and punctuation is compared.
  const QCollator collator{QLocale(QLocale::Japanese, QLocale::Japan)};
  PrintLogList none;
  none.Sort(collator);
  EXPECT_TRUE(none.Empty());
  PrintLogList one;
  one.Add(Record(Time(2006, 3, 15, 9, 5, 7), "p", "m", "u", 1));
  one.Sort(collator);
  ASSERT_EQ(one.Count(), 1u);
  EXPECT_EQ(one[0], "2006-03-15 09:05:07,p,m,u,1,");
}

struct CollationCase {
  const char* name;
  const char* locale;
  bool ignorePunctuation;
  bool numericMode;
};

void PrintTo(const CollationCase& c, std::ostream* out) { *out << c.name; }

class SortTest : public testing::TestWithParam<CollationCase> {
 protected:
  QCollator Collator() const {
    // A name such as "ja_JP" selects the locale, and "C" selects the C locale.
    QCollator collator{QLocale(QString::fromLatin1(GetParam().locale))};
    // Every case ignores letter case, so lines that differ only in case are equal. This is why the
    // order is checked by collator equality and not by exact text.
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setIgnorePunctuation(GetParam().ignorePunctuation);
    collator.setNumericMode(GetParam().numericMode);
    return collator;
  }
};

// Records made to trip a sort that orders by the time stamp first: many of the same
// second, stamps that differ in every digit place, stamps a damaged line gives (blank-padded
// or five-digit years, parts beyond 99), and names in every letter case, with blanks,
// punctuation, digits, full-width and half-width forms, kana, kanji, combining marks and
// bytes that are no UTF-8.
std::vector<DataRecord> HostileRecords(int count) {
  const std::vector<platform::SystemTime> stamps = {
      Time(2006, 3, 15, 9, 5, 7),   Time(2006, 3, 15, 9, 5, 8),   Time(2006, 3, 15, 9, 6, 7),
      Time(2006, 3, 15, 10, 5, 7),  Time(2006, 3, 16, 9, 5, 7),   Time(2006, 4, 15, 9, 5, 7),
      Time(2007, 3, 15, 9, 5, 7),   Time(2016, 1, 1, 0, 0, 0),    Time(1000, 1, 1, 0, 0, 0),
      Time(9999, 99, 99, 99, 99, 99), Time(2006, 12, 31, 23, 59, 59), Time(2005, 12, 31, 23, 59, 59),
      Time(0, 0, 0, 0, 0, 0),       Time(7, 3, 15, 9, 5, 7),      Time(999, 3, 15, 9, 5, 7),
      Time(10000, 1, 1, 0, 0, 0),   Time(65535, 3, 15, 9, 5, 7),  Time(2006, 65535, 15, 9, 5, 7),
      Time(2006, 3, 100, 9, 5, 7),  Time(2006, 3, 15, 9, 5, 100), Time(2006, 3, 15, 255, 5, 7),
  };
  const std::vector<std::string> names = {
      "",       "a",        "A",         "b",      "B",        "Ab",       "aB",      "-",        " ",
      "_x",     "x_",       ".",         "'",      "1",        "10",       "9",       "０",       "９",
      "ｱ",      "ア",       "あ",        "亜",     "経理部 プリンタ", "é",    "e\xcc\x81", "\\\\PC-001", "\\\\pc-001",
      "\\\\PC 1", "ß",      "ss",        "İ",      "ı",        "\xff\xfe", "\xe3\x81", "😀",       " lead",
      "ｶﾞ",     "ガ",       "LBP-3500",  "lbp3500", "Ⅻ",       "ー",       "a b",     "a-b",      "ab",
  };
  const std::vector<int32_t> counts = {0, 1, 9, 10, 100, -1, INT_MIN, INT_MAX};
  // The fixed seed gives the same 4000 records on each run. pick takes an element by modulo, so
  // every stamp, name and count can occur.
  std::mt19937 random(20061015);
  auto pick = [&random](const auto& from) { return from[random() % from.size()]; };
  std::vector<DataRecord> records;
  for (int i = 0; i < count; ++i) {
    records.push_back(Record(pick(stamps), pick(names), pick(names), pick(names), pick(counts)));
  }
  return records;
}

// The list's sort gives the order of a full comparison sort of its lines by the collator:
// the same lines, each equal under the collator to the line a plain sort puts in its place.
TEST_P(SortTest, GivesTheOrderOfAFullCollationSort) {
  const QCollator collator = Collator();
  PrintLogList list;
  std::vector<QString> expected;
  for (const DataRecord& record : HostileRecords(4000)) {
    list.Add(record);
    // The expected lines are the list's own lines, so this test checks only the order and not the
    // layout.
    expected.push_back(ToQString(list[list.Count() - 1]));
  }
  // The unsorted lines are kept to show afterwards that Sort neither drops nor adds a line.
  std::vector<std::string> before;
  for (size_t i = 0; i < list.Count(); ++i) before.emplace_back(list[i]);

  list.Sort(collator);
  // This is the reference order. Lines the collator finds equal may sit in either order, so the
  // check at each position asks only for collator equality with this sort.
  std::stable_sort(expected.begin(), expected.end(),
                   [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });

  ASSERT_EQ(list.Count(), expected.size());
  std::vector<std::string> after;
  for (size_t i = 0; i < list.Count(); ++i) after.emplace_back(list[i]);
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);  // every line kept, duplicates too
  int misplaced = 0;
  for (size_t i = 0; i < list.Count(); ++i) {
    // All misplaced lines are counted, but only the first five are printed, so that 4000 lines
    // cannot flood the output.
    if (collator.compare(ToQString(list[i]), expected[i]) != 0 && ++misplaced <= 5) {
      ADD_FAILURE() << "line " << i << ": " << list[i] << "\n where a full sort has " << expected[i].toStdString();
    }
  }
  EXPECT_EQ(misplaced, 0);
}

// There are ten cases over locales, punctuation handling and numeric mode, and each is named by
// its name field.
INSTANTIATE_TEST_SUITE_P(Locales, SortTest,
                         testing::Values(CollationCase{"C", "C", false, false},
                                         CollationCase{"Japanese", "ja_JP", false, false},
                                         CollationCase{"English", "en_US", false, false},
                                         CollationCase{"EnglishWithoutPunctuation", "en_US", true, false},
                                         CollationCase{"JapaneseWithoutPunctuation", "ja_JP", true, false},
                                         CollationCase{"JapaneseNumeric", "ja_JP", false, true},
                                         CollationCase{"Thai", "th_TH", false, false},
                                         CollationCase{"Swedish", "sv_SE", false, false},
                                         CollationCase{"Turkish", "tr_TR", false, false},
                                         CollationCase{"Chinese", "zh_CN", false, false}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
