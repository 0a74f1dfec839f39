// SPDX-License-Identifier: MIT
// Looking at text many bytes at a time: which of 64 bytes equal a given byte, as the bits
// of one word, where the first of two bytes stands, and where a line may begin with one.
// The vector unit does it where the build has one; a plain loop does it elsewhere.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kernels {

constexpr unsigned kByteBlockSize = 64;

// The bits set in a word, without a call: a build for the plain x86-64 has no instruction
// for it, and std::popcount becomes a call of the library's.
inline unsigned countBits(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555ULL;
  bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<unsigned>((bits * 0x0101010101010101ULL) >> 56);
}

// The plain form, which builds without a vector unit use.
inline std::uint64_t matchByteOneByOne(const char* bytes, char byte) {
  std::uint64_t bits = 0;
  for (unsigned i = 0; i < kByteBlockSize; ++i) {
    bits |= static_cast<std::uint64_t>(bytes[i] == byte) << i;
  }
  return bits;
}

inline std::uint64_t matchEitherByteOneByOne(const char* bytes, char a, char b) {
  return matchByteOneByOne(bytes, a) | matchByteOneByOne(bytes, b);
}

// The first byte in [from, to) that equals `a` or `b`, or nullptr; the plain form.
inline const char* findEitherByteOneByOne(const char* from, const char* to, char a, char b) {
  for (; from < to; ++from) {
    if (*from == a || *from == b) return from;
  }
  return nullptr;
}

// The first byte in [from, to) that equals one of `wanted`, or nullptr; the plain form.
template <size_t N>
const char* findAnyByteOneByOne(const char* from, const char* to,
                                const std::array<char, N>& wanted) {
  for (; from < to; ++from) {
    for (const char byte : wanted) {
      if (*from == byte) return from;
    }
  }
  return nullptr;
}

// Where a line may begin with one of `firsts`: the first byte in [from, to) that is one of
// them and stands right after a CR or an LF (at `from` itself when `lineEndBefore`), or the
// first `stop` before it; nullptr where neither stands. The LF of a CR LF pair passes for a
// line's start here: a caller that looks for an LF tells the two apart. The plain form.
template <size_t N>
const char* findByteAfterLineEndOneByOne(const char* from, const char* to,
                                         const std::array<char, N>& firsts, char stop,
                                         bool lineEndBefore) {
  for (; from < to; ++from) {
    if (*from == stop) return from;
    if (lineEndBefore) {
      for (const char byte : firsts) {
        if (*from == byte) return from;
      }
    }
    lineEndBefore = *from == '\r' || *from == '\n';
  }
  return nullptr;
}

#if defined(__x86_64__)

// The same in 256-bit steps where the processor has them (AVX2), for 1 to 4 bytes of
// `firsts`, from a `from` whose byte before it may be read; only called when canScanWide().
bool canScanWide();
const char* findByteAfterLineEndWide(const char* from, const char* to, const char* firsts,
                                     size_t count, char stop);

#endif

#ifdef __SSE2__

// The same, 64 bytes a step. The bytes before each are a second load one byte further
// back, so that a wanted byte after a line end and a stop are found with one compare of
// the block against each byte and one test for the whole block; only a hit leaves the
// loop, where a search for the wanted bytes alone would stop at each one inside a line.
template <size_t N>
const char* findByteAfterLineEnd(const char* from, const char* to,
                                 const std::array<char, N>& firsts, char stop, bool lineEndBefore) {
  if (from >= to) return nullptr;
  // The first byte's line end is the caller's to tell; from the second on, the byte
  // before each can be read.
  if (*from == stop) return from;
  if (lineEndBefore) {
    for (const char byte : firsts) {
      if (*from == byte) return from;
    }
  }
  ++from;
#if defined(__x86_64__)
  if (N <= 4 && to - from >= 256 && canScanWide()) {
    return findByteAfterLineEndWide(from, to, firsts.data(), N, stop);
  }
#endif
  __m128i wantedBytes[N];  // NOLINT(*-avoid-c-arrays): std::array drops the vector's alignment
  for (size_t i = 0; i < N; ++i) wantedBytes[i] = _mm_set1_epi8(firsts[i]);
  const __m128i returns = _mm_set1_epi8('\r');
  const __m128i lineFeeds = _mm_set1_epi8('\n');
  const __m128i stops = _mm_set1_epi8(stop);
  const auto hitsAt = [&](const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    __m128i found = _mm_cmpeq_epi8(bytes, wantedBytes[0]);
    for (size_t i = 1; i < N; ++i)
      found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, wantedBytes[i]));
    const __m128i ended =
        _mm_or_si128(_mm_cmpeq_epi8(before, returns), _mm_cmpeq_epi8(before, lineFeeds));
    return _mm_or_si128(_mm_and_si128(found, ended), _mm_cmpeq_epi8(bytes, stops));
  };
  for (; to - from >= 64; from += 64) {
    const __m128i a = hitsAt(from);
    const __m128i b = hitsAt(from + 16);
    const __m128i c = hitsAt(from + 32);
    const __m128i d = hitsAt(from + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) continue;
    std::uint64_t hits = 0;
    int shift = 0;
    for (const __m128i part : {a, b, c, d}) {
      hits |= static_cast<std::uint64_t>(_mm_movemask_epi8(part) & 0xFFFF) << shift;
      shift += 16;
    }
    return from + std::countr_zero(hits);
  }
  return findByteAfterLineEndOneByOne(from, to, firsts, stop, from[-1] == '\r' || from[-1] == '\n');
}

// The same, 64 bytes a step while none is found: one pass looks for all of them, where a
// search of the library for each would go over the same bytes again.
template <size_t N>
const char* findAnyByte(const char* from, const char* to, const std::array<char, N>& wanted) {
  __m128i wantedBytes[N];  // NOLINT(*-avoid-c-arrays): std::array drops the vector's alignment
  for (size_t i = 0; i < N; ++i) wantedBytes[i] = _mm_set1_epi8(wanted[i]);
  const auto matches = [&wantedBytes](const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i found = _mm_cmpeq_epi8(bytes, wantedBytes[0]);
    for (size_t i = 1; i < N; ++i)
      found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, wantedBytes[i]));
    return found;
  };
  for (; to - from >= 64; from += 64) {
    const __m128i a = matches(from);
    const __m128i b = matches(from + 16);
    const __m128i c = matches(from + 32);
    const __m128i d = matches(from + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
  }
  for (; to - from >= 16; from += 16) {
    const int found = _mm_movemask_epi8(matches(from));
    if (found != 0) return from + std::countr_zero(static_cast<unsigned>(found));
  }
  return findAnyByteOneByOne(from, to, wanted);
}

// The same, 16 bytes at a time: neither byte is looked for past the first of them, which
// two searches of the library, one for each byte, would do.
inline const char* findEitherByte(const char* from, const char* to, char a, char b) {
  const __m128i wantedA = _mm_set1_epi8(a);
  const __m128i wantedB = _mm_set1_epi8(b);
  for (; to - from >= 16; from += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const int found = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, wantedA), _mm_cmpeq_epi8(bytes, wantedB)));
    if (found != 0) return from + std::countr_zero(static_cast<unsigned>(found));
  }
  return findEitherByteOneByOne(from, to, a, b);
}

struct ByteBlock {
  __m128i parts[4];
};

inline ByteBlock loadByteBlock(const char* bytes) {
  ByteBlock block;
  for (int i = 0; i < 4; ++i) {
    block.parts[i] =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + std::ptrdiff_t{16} * i));
  }
  return block;
}

// Bit i is set when byte i of the block equals `byte`.
inline std::uint64_t matchByte(const ByteBlock& block, char byte) {
  const __m128i wanted = _mm_set1_epi8(byte);
  std::uint64_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    const auto part = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(block.parts[i], wanted)) & 0xFFFF);
    bits |= static_cast<std::uint64_t>(part) << (16 * i);
  }
  return bits;
}

// Bit i is set when byte i of the block equals `a` or `b`.
inline std::uint64_t matchEitherByte(const ByteBlock& block, char a, char b) {
  const __m128i wantedA = _mm_set1_epi8(a);
  const __m128i wantedB = _mm_set1_epi8(b);
  std::uint64_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i either = _mm_or_si128(_mm_cmpeq_epi8(block.parts[i], wantedA),
                                        _mm_cmpeq_epi8(block.parts[i], wantedB));
    const auto part = static_cast<std::uint32_t>(_mm_movemask_epi8(either) & 0xFFFF);
    bits |= static_cast<std::uint64_t>(part) << (16 * i);
  }
  return bits;
}

#else

template <size_t N>
const char* findByteAfterLineEnd(const char* from, const char* to,
                                 const std::array<char, N>& firsts, char stop, bool lineEndBefore) {
  return findByteAfterLineEndOneByOne(from, to, firsts, stop, lineEndBefore);
}

template <size_t N>
const char* findAnyByte(const char* from, const char* to, const std::array<char, N>& wanted) {
  return findAnyByteOneByOne(from, to, wanted);
}

inline const char* findEitherByte(const char* from, const char* to, char a, char b) {
  return findEitherByteOneByOne(from, to, a, b);
}

struct ByteBlock {
  const char* bytes;
};

inline ByteBlock loadByteBlock(const char* bytes) { return ByteBlock{bytes}; }

inline std::uint64_t matchByte(const ByteBlock& block, char byte) {
  return matchByteOneByOne(block.bytes, byte);
}

inline std::uint64_t matchEitherByte(const ByteBlock& block, char a, char b) {
  return matchEitherByteOneByOne(block.bytes, a, b);
}

#endif

// Calls `at(position)` for every place of `byte` in `text`, in order: 64 bytes a look, the
// last bytes from a zero-filled copy so that no look reads past the text.
template <typename At>
inline void forEachPlaceOf(std::string_view text, char byte, At&& at) {
  size_t start = 0;
  for (; start + 64 <= text.size(); start += 64) {
    for (std::uint64_t found = matchByte(loadByteBlock(text.data() + start), byte); found != 0;
         found &= found - 1) {
      at(start + static_cast<size_t>(std::countr_zero(found)));
    }
  }
  if (start < text.size()) {
    char tail[64] = {};
    std::memcpy(tail, text.data() + start, text.size() - start);
    for (std::uint64_t found = matchByte(loadByteBlock(tail), byte); found != 0;
         found &= found - 1) {
      at(start + static_cast<size_t>(std::countr_zero(found)));
    }
  }
}

}  // namespace kernels
