#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// Where the bytes that matter to a line parser lie, one bit per byte, so that searching a
// line for them is a few bit steps instead of a scan: a field separator, and the zero byte
// that ends a line read as a zero-terminated string.
namespace platform {

class BlockMarks;

// The separators of one line of at most kMostBytes bytes, the line taken up to its first
// zero byte.
class LineMarks {
 public:
  static constexpr size_t kMostBytes = 256;

  // Found in the line's own bytes; TextReader::kLinePadding bytes behind it must be readable.
  LineMarks(std::string_view line, char separator);
  // Taken from the marks of the block that holds the line.
  LineMarks(const BlockMarks& block, size_t begin, size_t length);

  // The line's length up to its first zero byte.
  size_t length() const { return length_; }

  // The separators in order: Next gives the first from `start` on, then each following one;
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
  static constexpr size_t kWords = kMostBytes / 64;

  // Cuts the marks at the first zero byte of `zeros` (the line's, bit i for byte i).
  void EndAtFirstZero(const uint64_t (&zeros)[kWords]);

  uint64_t bits_[kWords] = {};  // nothing at or behind the line's end
  size_t length_ = 0;
  size_t word_ = 0;    // where Next looks
  uint64_t rest_ = 0;  // the separators of that word not given yet
};

// The separators, line ends (CR and LF) and zero bytes of a block of text.
class BlockMarks {
 public:
  explicit BlockMarks(size_t capacity);

  // Marks the bytes; the 63 bytes behind them must be readable.
  void Mark(const char* bytes, size_t size, char separator);

  // The first CR or LF at or after `from`; the block's size when there is none.
  size_t NextLineEnd(size_t from) const {
    size_t word = from / 64;
    uint64_t rest = ends_[word] & (~uint64_t{0} << (from % 64));
    while (rest == 0) rest = ends_[++word];  // the word behind the block has every bit set
    const size_t at = word * 64 + static_cast<size_t>(__builtin_ctzll(rest));
    return at < size_ ? at : size_;
  }

 private:
  friend class LineMarks;

  // The 64 bits of the marks from bit `from` on.
  static uint64_t BitsAt(const uint64_t* marks, size_t from) {
    const size_t word = from / 64;
    const size_t shift = from % 64;
    return shift == 0 ? marks[word] : (marks[word] >> shift) | (marks[word + 1] << (64 - shift));
  }

  size_t size_ = 0;
  bool hasZeros_ = false;  // seldom: the lines then end early
  // One word for each 64 bytes, then words behind the block: every bit set for the line
  // ends, none for the others, so that a line near the end reads no stale bits.
  std::unique_ptr<uint64_t[]> ends_;
  std::unique_ptr<uint64_t[]> separators_;
  std::unique_ptr<uint64_t[]> zeros_;
};

}  // namespace platform
