// SPDX-License-Identifier: MIT
#include "kernels/carryless_fold.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kernels {

namespace {

// x^n modulo the polynomial x^16 + x^12 + x^5 + 1, one bit at a time.
constexpr std::uint64_t powerOfX(unsigned n) {
  std::uint32_t remainder = 1;
  for (unsigned i = 0; i < n; ++i) {
    remainder <<= 1;
    if ((remainder & 0x10000) != 0) remainder ^= 0x11021;
  }
  return remainder;
}

}  // namespace

#if defined(__x86_64__)

namespace {

#define KRELNL_FOLD_TARGET __attribute__((target("pclmul,ssse3")))

// The bytes of a block reversed, so that its first byte's top bit is the highest
// coefficient of the 128-bit polynomial.
KRELNL_FOLD_TARGET __m128i loadReversed(const char* bytes) {
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), reverse);
}

// The multipliers that move a 128-bit block `distance` bits further along: its high half
// times x^(distance + 64), its low half times x^distance, each modulo the polynomial.
template <unsigned distance>
KRELNL_FOLD_TARGET __m128i multipliers() {
  constexpr std::uint64_t high = powerOfX(distance + 64);
  constexpr std::uint64_t low = powerOfX(distance);
  return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

// A value congruent to `block` times x^distance, at most 79 bits long.
KRELNL_FOLD_TARGET __m128i fold(__m128i block, __m128i by) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, by, 0x11),
                       _mm_clmulepi64_si128(block, by, 0x00));
}

}  // namespace

bool canFoldCrc16() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return can;
}

FoldedRun foldWholeBlocksWide(std::uint16_t crc, const char* bytes, size_t size);

KRELNL_FOLD_TARGET std::array<unsigned char, 16> foldForCrc16(std::uint16_t crc, const char* bytes,
                                                              size_t size) {
  // The 256-bit form where the processor has it, for a whole number of 64-byte blocks.
  if (const FoldedRun wide = foldWholeBlocksWide(crc, bytes, size); wide.size == size) {
    return wide.folded;
  }
  const __m128i by512 = multipliers<512>();
  const __m128i by384 = multipliers<384>();
  const __m128i by256 = multipliers<256>();
  const __m128i by128 = multipliers<128>();
  // The CRC carried in is the same as the first two bytes xor-ed with it.
  const std::uint64_t carried = std::uint64_t{crc} << 48;
  __m128i lane0 =
      _mm_xor_si128(loadReversed(bytes), _mm_set_epi64x(static_cast<long long>(carried), 0));
  __m128i lane1 = loadReversed(bytes + 16);
  __m128i lane2 = loadReversed(bytes + 32);
  __m128i lane3 = loadReversed(bytes + 48);
  size_t at = 64;
  for (; size - at >= 64; at += 64) {
    lane0 = _mm_xor_si128(fold(lane0, by512), loadReversed(bytes + at));
    lane1 = _mm_xor_si128(fold(lane1, by512), loadReversed(bytes + at + 16));
    lane2 = _mm_xor_si128(fold(lane2, by512), loadReversed(bytes + at + 32));
    lane3 = _mm_xor_si128(fold(lane3, by512), loadReversed(bytes + at + 48));
  }
  __m128i value = _mm_xor_si128(_mm_xor_si128(fold(lane0, by384), fold(lane1, by256)),
                                _mm_xor_si128(fold(lane2, by128), lane3));
  for (; at < size; at += 16) value = _mm_xor_si128(fold(value, by128), loadReversed(bytes + at));
  // Back to bytes in their order: the polynomial's highest coefficient first.
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  std::array<unsigned char, 16> folded;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded.data()), _mm_shuffle_epi8(value, reverse));
  return folded;
}

#undef KRELNL_FOLD_TARGET

namespace {

#define KRELNL_WIDE_TARGET __attribute__((target("avx2,pclmul,vpclmulqdq")))

bool canFoldWide() {
  static const bool can =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq") && canFoldCrc16();
  return can;
}

// The bits of 64 bytes (two halves of 32) that equal `byte`.
KRELNL_WIDE_TARGET std::uint64_t matchWide(__m256i low, __m256i high, __m256i byte) {
  const auto lowBits =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, byte)));
  const auto highBits =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, byte)));
  return lowBits | (std::uint64_t{highBits} << 32);
}

KRELNL_WIDE_TARGET __m256i foldWide(__m256i pair, __m256i by) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(pair, by, 0x11),
                          _mm256_clmulepi64_epi128(pair, by, 0x00));
}

// With `checkPairs` false every whole 64-byte block is folded, whatever it holds.
template <bool checkPairs>
KRELNL_WIDE_TARGET FoldedRun foldPairedRunWide(std::uint16_t crc, const char* bytes, size_t size,
                                               char first, char second, bool afterFirst) {
  FoldedRun run;
  const __m256i firsts = _mm256_set1_epi8(first);
  const __m256i seconds = _mm256_set1_epi8(second);
  // Each 16-byte half of a 256-bit value reversed on its own, as loadReversed does.
  const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15,
                                           14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  constexpr std::uint64_t high512 = powerOfX(512 + 64);
  constexpr std::uint64_t low512 = powerOfX(512);
  const __m256i by512 =
      _mm256_set_epi64x(static_cast<long long>(high512), static_cast<long long>(low512),
                        static_cast<long long>(high512), static_cast<long long>(low512));
  std::uint64_t carry = afterFirst ? 1 : 0;
  const std::uint64_t carried = std::uint64_t{crc} << 48;  // xor-ed into the first two bytes
  __m256i pair0 = _mm256_setzero_si256();                  // blocks 0 and 1 of each 64 bytes
  __m256i pair1 = _mm256_setzero_si256();                  // blocks 2 and 3
  size_t at = 0;
  for (; size - at >= 64; at += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + 32));
    if (checkPairs) {
      const std::uint64_t firstBits = matchWide(low, high, firsts);
      const std::uint64_t secondBits = matchWide(low, high, seconds);
      if ((secondBits ^ ((firstBits << 1) | carry)) != 0) break;
      carry = firstBits >> 63;
    }
    const __m256i reversedLow = _mm256_shuffle_epi8(low, reverse);
    const __m256i reversedHigh = _mm256_shuffle_epi8(high, reverse);
    if (at == 0) {
      // The CRC carried in is the same as the first two bytes xor-ed with it.
      pair0 = _mm256_xor_si256(reversedLow,
                               _mm256_set_epi64x(0, 0, static_cast<long long>(carried), 0));
      pair1 = reversedHigh;
    } else {
      pair0 = _mm256_xor_si256(foldWide(pair0, by512), reversedLow);
      pair1 = _mm256_xor_si256(foldWide(pair1, by512), reversedHigh);
    }
  }
  run.size = at;
  if (at == 0) return run;
  const __m128i value =
      _mm_xor_si128(_mm_xor_si128(fold(_mm256_castsi256_si128(pair0), multipliers<384>()),
                                  fold(_mm256_extracti128_si256(pair0, 1), multipliers<256>())),
                    _mm_xor_si128(fold(_mm256_castsi256_si128(pair1), multipliers<128>()),
                                  _mm256_extracti128_si256(pair1, 1)));
  const __m128i reverse128 = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(run.folded.data()),
                   _mm_shuffle_epi8(value, reverse128));
  return run;
}

#undef KRELNL_WIDE_TARGET

}  // namespace

FoldedRun foldWholeBlocksWide(std::uint16_t crc, const char* bytes, size_t size) {
  if (!canFoldWide() || size % 64 != 0) return {};
  return foldPairedRunWide<false>(crc, bytes, size, 0, 0, false);
}

FoldedRun foldPairedRun(std::uint16_t crc, const char* bytes, size_t size, char first, char second,
                        bool afterFirst) {
  if (!canFoldWide()) return {};
  return foldPairedRunWide<true>(crc, bytes, size, first, second, afterFirst);
}

#else

bool canFoldCrc16() { return false; }

std::array<unsigned char, 16> foldForCrc16(std::uint16_t, const char*, size_t) { return {}; }

FoldedRun foldPairedRun(std::uint16_t, const char*, size_t, char, char, bool) { return {}; }

#endif

}  // namespace kernels
