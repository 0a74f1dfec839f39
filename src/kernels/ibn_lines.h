// SPDX-License-Identifier: MIT
// The lines of a run of CR LF lines that hold the bytes "IBN", found with the lines' ends in
// one pass, 64 bytes a look: the binkd export looks at those lines alone.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kernels/byte_scan.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kernels {

// Bit i of `ibn` is set when "IBN" starts at byte i of the 64 bytes, bit i of `ends` when a CR
// stands there; reads two bytes past them. The three compares are joined before their bits
// are taken, a third of the work of taking each one's bits.
inline void matchIbnAndEnds(const char* block, std::uint64_t& ibn, std::uint64_t& ends) {
#ifdef __SSE2__
  const __m128i i = _mm_set1_epi8('I');
  const __m128i b = _mm_set1_epi8('B');
  const __m128i n = _mm_set1_epi8('N');
  const __m128i cr = _mm_set1_epi8('\r');
  ibn = 0;
  ends = 0;
  for (int part = 0; part < 4; ++part) {
    const char* const at = block + std::ptrdiff_t{16} * part;
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
    const __m128i found =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(first, i), _mm_cmpeq_epi8(second, b)),
                      _mm_cmpeq_epi8(third, n));
    const int shift = 16 * part;
    ibn |= static_cast<std::uint64_t>(_mm_movemask_epi8(found) & 0xFFFF) << shift;
    ends |= static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(first, cr)) & 0xFFFF)
            << shift;
  }
#else
  ibn = matchByte(loadByteBlock(block), 'I') & matchByte(loadByteBlock(block + 1), 'B') &
        matchByte(loadByteBlock(block + 2), 'N');
  ends = matchByte(loadByteBlock(block), '\r');
#endif
}

// Calls `take(line)` for each line of the bytes (lines ended by CR LF, the line without its
// end) that holds the bytes "IBN", in order: the CRs and the places of "IBN" found in one pass,
// 64 bytes a look.
template <typename Take>
void forEachLineWithIbn(std::string_view bytes, Take&& take) {
  constexpr size_t kBlock = kByteBlockSize;
  size_t lineStart = 0;
  bool found = false;  // the line begun holds "IBN"
  const auto look = [&](const char* block, size_t at) __attribute__((always_inline)) {
    std::uint64_t ibn = 0;
    std::uint64_t ends = 0;
    matchIbnAndEnds(block, ibn, ends);
    for (; ends != 0; ends &= ends - 1) {
      const auto end = static_cast<unsigned>(std::countr_zero(ends));
      const std::uint64_t before = (std::uint64_t{1} << end) - 1;
      if (found || (ibn & before) != 0) take(bytes.substr(lineStart, at + end - lineStart));
      ibn &= ~before;
      found = false;
      lineStart = at + end + 2;
    }
    found = found || ibn != 0;
  };
  size_t at = 0;
  for (; at + kBlock + 2 <= bytes.size(); at += kBlock) look(bytes.data() + at, at);
  // The last bytes from a zero-filled copy, so that no look reads past them.
  char tail[2 * kBlock + 2] = {};
  if (at < bytes.size()) std::memcpy(tail, bytes.data() + at, bytes.size() - at);
  for (size_t from = 0; at + from < bytes.size(); from += kBlock) look(tail + from, at + from);
  if (found && lineStart < bytes.size()) take(bytes.substr(lineStart));
}

}  // namespace kernels
