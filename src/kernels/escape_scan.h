// SPDX-License-Identifier: MIT
// Whether a text holds a byte that a JSON string must escape or spell otherwise: one look
// over a whole line, 16 bytes a step where the build has a vector unit, so that its fields
// need no look of their own. And the copy of a text with its "_" as blanks, as the list
// writes blanks in its texts.
#pragma once

#include <cstddef>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kernels {

// A byte below 0x20, from 0x7f on, or `a` or `b` in [from, to); the plain form.
inline bool hasControlHighOrEitherOneByOne(const char* from, const char* to, char a, char b) {
  for (; from < to; ++from) {
    const auto byte = static_cast<unsigned char>(*from);
    if (byte < 0x20 || byte >= 0x7f || *from == a || *from == b) return true;
  }
  return false;
}

// Copies `size` bytes from `from` to `to`, "_" as " "; the plain form.
inline char* copyWithBlanksOneByOne(char* to, const char* from, size_t size) {
  for (size_t i = 0; i < size; ++i) to[i] = from[i] == '_' ? ' ' : from[i];
  return to + size;
}

#ifdef __SSE2__

inline char* copyWithBlanks(char* to, const char* from, size_t size) {
  const __m128i underscore = _mm_set1_epi8('_');
  const __m128i blank = _mm_set1_epi8(' ');
  for (; size >= 16; size -= 16, from += 16, to += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i under = _mm_cmpeq_epi8(bytes, underscore);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_or_si128(_mm_andnot_si128(under, bytes), _mm_and_si128(under, blank)));
  }
  return copyWithBlanksOneByOne(to, from, size);
}

// The same 16 bytes a step to the last: both sides have room for up to 15 bytes past `size`.
inline char* copyWithBlanksPast(char* to, const char* from, size_t size) {
  const __m128i underscore = _mm_set1_epi8('_');
  const __m128i blank = _mm_set1_epi8(' ');
  for (size_t at = 0; at < size; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    const __m128i under = _mm_cmpeq_epi8(bytes, underscore);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                     _mm_or_si128(_mm_andnot_si128(under, bytes), _mm_and_si128(under, blank)));
  }
  return to + size;
}

inline bool hasControlHighOrEither(const char* from, const char* to, char a, char b) {
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7f);
  const __m128i wantedA = _mm_set1_epi8(a);
  const __m128i wantedB = _mm_set1_epi8(b);
  for (; to - from >= 16; from += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    // A signed compare: the bytes from 0x80 on are below 0x20 too.
    const __m128i low = _mm_cmplt_epi8(bytes, space);
    const __m128i either =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, wantedA), _mm_cmpeq_epi8(bytes, wantedB));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, _mm_cmpeq_epi8(bytes, del)), either)) !=
        0) {
      return true;
    }
  }
  return hasControlHighOrEitherOneByOne(from, to, a, b);
}

#else

inline char* copyWithBlanks(char* to, const char* from, size_t size) {
  return copyWithBlanksOneByOne(to, from, size);
}

inline char* copyWithBlanksPast(char* to, const char* from, size_t size) {
  return copyWithBlanksOneByOne(to, from, size);
}

inline bool hasControlHighOrEither(const char* from, const char* to, char a, char b) {
  return hasControlHighOrEitherOneByOne(from, to, a, b);
}

#endif

}  // namespace kernels
