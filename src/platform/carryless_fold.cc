#include "platform/carryless_fold.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform {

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

KRELNL_FOLD_TARGET std::array<unsigned char, 16> foldForCrc16(std::uint16_t crc, const char* bytes,
                                                              size_t size) {
  const __m128i by512 = multipliers<512>();
  const __m128i by384 = multipliers<384>();
  const __m128i by256 = multipliers<256>();
  const __m128i by128 = multipliers<128>();
  // The CRC carried in is the same as the first two bytes xor-ed with it.
  __m128i lane0 = _mm_xor_si128(
      loadReversed(bytes), _mm_set_epi64x(static_cast<long long>(std::uint64_t{crc} << 48), 0));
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

#else

bool canFoldCrc16() { return false; }

std::array<unsigned char, 16> foldForCrc16(std::uint16_t, const char*, size_t) { return {}; }

#endif

}  // namespace platform
