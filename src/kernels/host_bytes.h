// SPDX-License-Identifier: MIT
// The bytes of a host name by kind, as the bits of words: where its dots, hyphens, digits and
// letters stand in a block of 64 bytes, so that its labels' ends are read at once.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kernels {

struct HostBytes {
  std::uint64_t dots = 0;
  std::uint64_t hyphens = 0;
  std::uint64_t digits = 0;
  std::uint64_t letters = 0;
};

// The kinds of the first `size` bytes of the block (64 bytes, aligned to 16), the bytes after
// them zero.
inline HostBytes hostBytesOneByOne(const char* block, size_t size) {
  HostBytes kinds;
  for (size_t at = 0; at < size; ++at) {
    const char c = block[at];
    const char lower = static_cast<char>(c | 0x20);
    const std::uint64_t bit = std::uint64_t{1} << at;
    if (c == '.') kinds.dots |= bit;
    if (c == '-') kinds.hyphens |= bit;
    if (c >= '0' && c <= '9') kinds.digits |= bit;
    if (lower >= 'a' && lower <= 'z') kinds.letters |= bit;
  }
  return kinds;
}

#ifdef __SSE2__
inline HostBytes hostBytes(const char* block, size_t size) {
  HostBytes kinds;
  const auto bits = [](__m128i match) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(match)) & 0xFFFFU);
  };
  // Bytes in a range as those whose distance from its first is at most its width, unsigned.
  const auto within = [](__m128i bytes, char first, char width) {
    const __m128i distance = _mm_sub_epi8(bytes, _mm_set1_epi8(first));
    return _mm_cmpeq_epi8(_mm_min_epu8(distance, _mm_set1_epi8(width)), distance);
  };
  for (size_t part = 0; part * 16 < size; ++part) {
    const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
    const unsigned shift = 16 * static_cast<unsigned>(part);
    kinds.dots |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))) << shift;
    kinds.hyphens |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'))) << shift;
    kinds.digits |= bits(within(bytes, '0', 9)) << shift;
    kinds.letters |= bits(within(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 25)) << shift;
  }
  return kinds;
}
#else
inline HostBytes hostBytes(const char* block, size_t size) {
  return hostBytesOneByOne(block, size);
}
#endif

}  // namespace kernels
