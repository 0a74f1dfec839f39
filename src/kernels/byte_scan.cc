// SPDX-License-Identifier: MIT
#include "kernels/byte_scan.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kernels {

#if defined(__x86_64__)

namespace {

#define KRELNL_WIDE_TARGET __attribute__((target("avx2")))

// Where in 32 bytes a wanted byte follows a line end, or a stop stands, as a compare's
// result.
template <size_t N>
KRELNL_WIDE_TARGET __m256i hitsAt(const char* at, const __m256i (&wantedBytes)[N], __m256i stops) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
  __m256i found = _mm256_cmpeq_epi8(bytes, wantedBytes[0]);
  for (size_t i = 1; i < N; ++i)
    found = _mm256_or_si256(found, _mm256_cmpeq_epi8(bytes, wantedBytes[i]));
  const __m256i ended = _mm256_or_si256(_mm256_cmpeq_epi8(before, _mm256_set1_epi8('\r')),
                                        _mm256_cmpeq_epi8(before, _mm256_set1_epi8('\n')));
  return _mm256_or_si256(_mm256_and_si256(found, ended), _mm256_cmpeq_epi8(bytes, stops));
}

template <size_t N>
KRELNL_WIDE_TARGET const char* findWide(const char* from, const char* to,
                                        const std::array<char, N>& firsts, char stop) {
  __m256i wantedBytes[N];  // NOLINT(*-avoid-c-arrays): std::array drops the vector's alignment
  for (size_t i = 0; i < N; ++i) wantedBytes[i] = _mm256_set1_epi8(firsts[i]);
  const __m256i stops = _mm256_set1_epi8(stop);
  for (; to - from >= 64; from += 64) {
    // A page ahead: the processor's own prefetch stops at each page's end, so that a
    // search over a list in memory waits at every new page (measured 7-8 % of a deep cut).
    _mm_prefetch(from + 4096, _MM_HINT_T0);
    const __m256i low = hitsAt(from, wantedBytes, stops);
    const __m256i high = hitsAt(from + 32, wantedBytes, stops);
    const __m256i either = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(either, either) != 0) continue;
    const auto lowBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(low));
    const auto highBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(high));
    return from + std::countr_zero(lowBits | (std::uint64_t{highBits} << 32));
  }
  return findByteAfterLineEndOneByOne(from, to, firsts, stop, from[-1] == '\r' || from[-1] == '\n');
}

#undef KRELNL_WIDE_TARGET

}  // namespace

bool canScanWide() {
  static const bool can = __builtin_cpu_supports("avx2");
  return can;
}

const char* findByteAfterLineEndWide(const char* from, const char* to, const char* firsts,
                                     size_t count, char stop) {
  switch (count) {
    case 1: return findWide(from, to, std::array{firsts[0]}, stop);
    case 2: return findWide(from, to, std::array{firsts[0], firsts[1]}, stop);
    case 3: return findWide(from, to, std::array{firsts[0], firsts[1], firsts[2]}, stop);
    default:
      return findWide(from, to, std::array{firsts[0], firsts[1], firsts[2], firsts[3]}, stop);
  }
}

#endif

}  // namespace kernels
