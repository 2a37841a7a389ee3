#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QCollator;
struct DataRecord;

// The print-log viewer's line list: one text line per valid record,
// "%4d-%02d-%02d %02d:%02d:%02d,%s,%s,%s,%d," of its time, names and printed count. The
// lines share one block of text, as a string object per line would cost a million
// allocations and several times the memory over years of records. Lines are added in any
// order, duplicates kept, and sorted once.
class PrintLogList {
 public:
  // A hint: the lines come from data files of about this many bytes.
  void Reserve(size_t bytes);
  void Add(const DataRecord& record);

  size_t Count() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  // The i-th line in the list's current order, without a line end.
  std::string_view operator[](size_t i) const { return Line(entries_[i]); }

  // Ascending, in the order the collator gives whole lines; lines that compare equal may
  // come in either order.
  void Sort(const QCollator& collator);

 private:
  struct Entry {
    uint64_t stamp;  // the time stamp's digits as one number, or kNoStamp
    uint32_t line;   // index into starts_
  };

  std::string_view Line(const Entry& entry) const;
  void SortByCollation(std::vector<Entry>::iterator first, std::vector<Entry>::iterator last,
                       const QCollator& collator) const;
  void MergeUnstamped(std::vector<Entry>::iterator stampedEnd, const QCollator& collator);

  std::string text_;
  std::vector<uint64_t> starts_{0};  // line k is text_[starts_[k], starts_[k + 1])
  std::vector<Entry> entries_;
};
