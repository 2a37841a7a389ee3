/*
 * Builds the per-byte bit marks: BlockMarks marks a whole block once, 64 bytes per word, with AVX2
 * when the processor has it and 16-byte matches otherwise. A LineMarks then takes its separator
 * bits from the block's words at any bit offset, or marks its own bytes when the line lies
 * elsewhere. Both LineMarks constructors cut the line at its first zero byte. Mark fills the words
 * behind the block so that reads past its end find line ends and no separators or zeros.
 */
#include "platform/text/LineMarks.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/text/ByteScan.h"

namespace platform {
namespace {

// Words behind a block's marks: a line that starts in the block's last word reaches into
// at most this many more (kMostBytes bits), and NextLineEnd stops at the first.
constexpr size_t kTrailingWords = LineMarks::kMostBytes / 64 + 1;

// The bits of the 64 bytes at p that equal c, or a or b.
uint64_t Match64(const char* p, char c) {
  uint64_t bits = 0;
  // Chunk k's mask fills bits 16k to 16k+15, so bit i stands for p[i]; all 64 bytes are read.
  for (int chunk = 0; chunk < 4; ++chunk) bits |= uint64_t{MatchMask16(p + 16 * chunk, c)} << (16 * chunk);
  return bits;
}

uint64_t Match64(const char* p, char a, char b) {
  uint64_t bits = 0;
  for (int chunk = 0; chunk < 4; ++chunk) {
    bits |= uint64_t{MatchMask16(p + 16 * chunk, a) | MatchMask16(p + 16 * chunk, b)} << (16 * chunk);
  }
  return bits;
}

#if defined(__x86_64__)
// Marking 32 bytes a step, on processors that can: it runs over every byte of the data files.
__attribute__((target("avx2"))) uint32_t Match32(__m256i bytes, char c) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c))));
}

__attribute__((target("avx2"))) void MarkGroupsWide(const char* bytes, size_t words, char separator, uint64_t* ends,
                                                    uint64_t* separators, uint64_t* zeros) {
  for (size_t word = 0; word < words; ++word) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 64 * word));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 64 * word + 32));
    // The low 32 bytes give bits 0 to 31 and the high ones 32 to 63, the same order as Match64.
    const auto both = [](uint32_t lowBits, uint32_t highBits) { return uint64_t{lowBits} | uint64_t{highBits} << 32; };
    ends[word] = both(Match32(low, '\r') | Match32(low, '\n'), Match32(high, '\r') | Match32(high, '\n'));
    separators[word] = both(Match32(low, separator), Match32(high, separator));
    zeros[word] = both(Match32(low, '\0'), Match32(high, '\0'));
  }
}

bool Wide() {
  static const bool wide = [] {
    // Checked once; the static keeps the answer for every later Mark.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return wide;
}
#endif

// The bits of the first `count` bytes of a word.
uint64_t Below(size_t count) { return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1; }

}  // namespace

LineMarks::LineMarks(std::string_view line, char separator) {
  length_ = std::min(line.size(), kMostBytes);
  uint64_t zeros[kWords] = {};
  for (size_t at = 0; at < length_; at += 64) {
    // Only bytes still in the line keep their bits: a 70-byte line gives Below(6) for its second
    // word.
    const uint64_t inLine = Below(length_ - at);
    bits_[at / 64] = Match64(line.data() + at, separator) & inLine;
    zeros[at / 64] = Match64(line.data() + at, '\0') & inLine;
  }
  EndAtFirstZero(zeros);
}

LineMarks::LineMarks(const BlockMarks& block, size_t begin, size_t length) {
  length_ = std::min(length, kMostBytes);
  uint64_t zeros[kWords] = {};
  for (size_t at = 0; at < length_; at += 64) {
    const uint64_t inLine = Below(length_ - at);
    // The line need not start on a word: begin 70 takes bits 6 to 63 of word 1 and 0 to 5 of word
    // 2.
    bits_[at / 64] = BlockMarks::BitsAt(block.separators_.get(), begin + at) & inLine;
    if (block.hasZeros_) zeros[at / 64] = BlockMarks::BitsAt(block.zeros_.get(), begin + at) & inLine;
  }
  if (block.hasZeros_) EndAtFirstZero(zeros);
}

void LineMarks::EndAtFirstZero(const uint64_t (&zeros)[kWords]) {
  for (size_t word = 0; word < kWords; ++word) {
    if (zeros[word] == 0) continue;
    // A zero at byte 130 is word 2, bit 2: the length becomes 130 and no separator at or behind it
    // stays.
    const size_t zero = static_cast<size_t>(__builtin_ctzll(zeros[word]));
    length_ = word * 64 + zero;
    bits_[word] &= Below(zero);
    std::fill(bits_ + word + 1, bits_ + kWords, 0);
    return;
  }
}

BlockMarks::BlockMarks(size_t capacity) {
  // Whole words for the capacity, rounded up, plus the trailing words that each Mark fills.
  const size_t words = (capacity + 63) / 64 + kTrailingWords;
  ends_ = std::make_unique<uint64_t[]>(words);
  separators_ = std::make_unique<uint64_t[]>(words);
  zeros_ = std::make_unique<uint64_t[]>(words);
}

void BlockMarks::Mark(const char* bytes, size_t size, char separator) {
  size_ = size;
  const size_t words = (size + 63) / 64;
#if defined(__x86_64__)
  if (Wide()) {
    MarkGroupsWide(bytes, words, separator, ends_.get(), separators_.get(), zeros_.get());
  } else
#endif
  {
    for (size_t word = 0; word < words; ++word) {
      const char* group = bytes + 64 * word;
      ends_[word] = Match64(group, '\r', '\n');
      separators_[word] = Match64(group, separator);
      zeros_[word] = Match64(group, '\0');
    }
  }
  if (words > 0) {
    // A 100-byte block has two words; Below(36) keeps bytes 64 to 99, and the 28 bits behind them
    // become line ends so NextLineEnd stops there.
    const uint64_t inBlock = Below(size - 64 * (words - 1));
    ends_[words - 1] |= ~inBlock;
    separators_[words - 1] &= inBlock;
    zeros_[words - 1] &= inBlock;
  }
  hasZeros_ = std::any_of(zeros_.get(), zeros_.get() + words, [](uint64_t bits) { return bits != 0; });
  // Filled at every Mark, as a smaller block after a larger one would otherwise find the larger
  // one's marks there.
  std::fill(ends_.get() + words, ends_.get() + words + kTrailingWords, ~uint64_t{0});
  std::fill(separators_.get() + words, separators_.get() + words + kTrailingWords, 0);
  std::fill(zeros_.get() + words, zeros_.get() + words + kTrailingWords, 0);
}

}  // namespace platform
