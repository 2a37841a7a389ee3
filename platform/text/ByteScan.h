#pragma once
// Byte searches sixteen bytes at a time, for the loops that run over every byte of the
// data files.
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

// One bit for each of the 16 bytes at p that equals c: bit i for p[i]. All 16 must be
// readable.
inline uint32_t MatchMask16(const char* p, char c) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
#else
  uint32_t mask = 0;
  for (int i = 0; i < 16; ++i) mask |= uint32_t{p[i] == c} << i;
  return mask;
#endif
}

// The index of the first of the n bytes at p that equals a or b; n when none does.
inline size_t FindEither(const char* p, size_t n, char a, char b) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint32_t mask = MatchMask16(p + i, a) | MatchMask16(p + i, b);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  for (; i < n; ++i) {
    if (p[i] == a || p[i] == b) return i;
  }
  return n;
}

}  // namespace platform
