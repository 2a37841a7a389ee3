#pragma once
#include <cstring>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/LineMarks.h"
#include "platform/text/ReadAhead.h"
#include "platform/text/TextStream.h"

namespace platform {

// A text file read line by line as TextReader reads it, each line turned into a Parsed by
// the parse function on the worker threads that read ahead, so that the caller only takes
// the parsed lines in order. The parse function is given the line in place, with
// TextReader::kLinePadding readable bytes behind it, and the marks of its separators; it
// may keep views of the line. The bytes of the line given last stay until the reader gives
// them up, which it tells by calling `leaving` just before, so that what the caller keeps
// of them may be copied out: when a later call moves on past blocks without a line of their
// own, and when a file is opened. The end of the file, and Close, leave them as they are.
template <class Parsed>
class ParsedTextReader : public ReadAhead {
 public:
  using Parse = void (*)(std::string_view line, LineMarks& marks, Parsed& into);

  ParsedTextReader(Parse parse, char separator, std::function<void()> leaving, Options options = {})
      : ReadAhead(options),
        parse_(parse),
        leaving_(std::move(leaving)),
        separator_(separator),
        blockSize_(options.blockSize),
        lineSize_(options.lineSize),
        slots_(SlotCount()) {}
  ~ParsedTextReader() override { Close(); }  // the workers use this part

  // The next line, parsed; none at the end of the file (or 0x1A) and after a read error.
  const Parsed* Next() {
    for (int moved = 0;; ++moved) {
      if (nextJoined_ < joinedLines_.size()) return &joinedLines_[nextJoined_++];
      if (next_ < lines_.size()) return &lines_[next_++];
      if (Finished()) return nullptr;  // what was given last stays as it is
      joinedLines_.clear();
      nextJoined_ = 0;
      lines_ = {};
      next_ = 0;
      // The step before this call's first holds the line given last; the second step
      // gives it up (see NextBlock).
      if (moved == 1) leaving_();
      joinedPieced_[++steps_ % 2].clear();  // those of the step before stay with its lines
      if (const int slot = NextBlock(); slot >= 0) lines_ = slots_[static_cast<size_t>(slot)].lines;
    }
  }

 private:
  struct SlotLines {
    std::unique_ptr<BlockMarks> marks;  // made at the slot's first block
    std::vector<Parsed> lines;
    std::deque<std::string> pieced;  // lines the reader put together, kept with the block
  };

  // Before anything of the new file is read: the bytes of the one before are still there.
  void Opened() override {
    leaving_();
    Forget();
  }

  // A file of far more lines than usual (a block of empty lines, say) leaves its slots'
  // room for them behind: given back, not kept for the life of the reader.
  void Closed() override {
    Forget();
    for (SlotLines& slot : slots_) {
      if (slot.lines.capacity() > blockSize_ / kUsualLineBytes) std::vector<Parsed>().swap(slot.lines);
    }
  }

  void Forget() {
    joinedLines_.clear();
    nextJoined_ = 0;
    lines_ = {};
    next_ = 0;
  }

  // The lines of a block are found with its marks; the few that are not simply bytes before
  // a line end (CR bytes inside, or a piece of a long line) go through a TextReader.
  void WorkOn(size_t slot, char* bytes, size_t begin, size_t end) override {
    SlotLines& out = slots_[slot];
    out.lines.clear();
    out.pieced.clear();
    if (!out.marks) out.marks = std::make_unique<BlockMarks>(blockSize_);
    out.marks->Mark(bytes + begin, end - begin, separator_);
    TextReader reader;
    for (size_t at = begin; at < end;) {
      const size_t lineEnd = begin + out.marks->NextLineEnd(at - begin);
      size_t next = lineEnd;
      if (lineEnd - at + 1 < lineSize_ && EndsThere(bytes, end, lineEnd, next)) {
        // The line through its LF, which takes the place of the first CR before it, as a
        // TextReader gives it.
        bytes[lineEnd] = '\n';
        LineMarks marks(*out.marks, at - begin, lineEnd - at + 1);
        parse_(std::string_view(bytes + at, lineEnd - at + 1), marks, out.lines.emplace_back());
        at = next;
        continue;
      }
      reader.OpenBytes(bytes + at, end - at);
      if (!ReadOneLine(reader, bytes + at, end - at, out.lines, out.pieced)) break;
      at += reader.Offset();
    }
  }

  void WorkOnJoined(char* bytes, size_t size) override {
    TextReader reader;
    reader.OpenBytes(bytes, size);
    while (ReadOneLine(reader, bytes, size, joinedLines_, joinedPieced_[steps_ % 2])) {
    }
  }

  // Reads the reader's next line and parses it onto the lines; false when there was none
  // (nothing but CR bytes left). A line that the reader put together in its own buffer,
  // which the next such line reuses, is kept among the pieced lines.
  bool ReadOneLine(TextReader& reader, const char* bytes, size_t size, std::vector<Parsed>& lines,
                   std::deque<std::string>& pieced) {
    std::string_view line;
    if (!reader.ReadLineInPlace(line, lineSize_)) return false;
    if (std::less<const char*>()(line.data(), bytes) || !std::less<const char*>()(line.data(), bytes + size)) {
      std::string& copy = pieced.emplace_back(line.size() + TextReader::kLinePadding, '\0');
      std::memcpy(copy.data(), line.data(), line.size());
      line = std::string_view(copy.data(), line.size());
    }
    LineMarks marks(line, separator_);
    parse_(line, marks, lines.emplace_back());
    return true;
  }

  // Whether the line ends at `end` with a LF, perhaps after CR bytes; `next` is then where
  // the next line begins.
  static bool EndsThere(const char* bytes, size_t size, size_t end, size_t& next) {
    size_t lf = end;
    while (lf < size && bytes[lf] == '\r') ++lf;
    if (lf == size || bytes[lf] != '\n') return false;
    next = lf + 1;
    return true;
  }

  static constexpr size_t kUsualLineBytes = 16;

  const Parse parse_;
  const std::function<void()> leaving_;
  const char separator_;
  const size_t blockSize_;
  const size_t lineSize_;
  std::vector<SlotLines> slots_;
  std::span<const Parsed> lines_;  // the taken block's
  size_t next_ = 0;
  std::vector<Parsed> joinedLines_;   // the lines put together at the last step
  std::deque<std::string> joinedPieced_[2];
  size_t nextJoined_ = 0;
  uint64_t steps_ = 0;
};

}  // namespace platform
