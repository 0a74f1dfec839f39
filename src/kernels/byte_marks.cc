// SPDX-License-Identifier: MIT
#include "kernels/byte_marks.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kernels {

namespace {

constexpr char kCtrlZ = 0x1A;

// The words of one 64-byte step, before they are stored.
struct StepMarks {
  std::uint64_t ends = 0;
  std::uint64_t commas = 0;
  std::uint64_t colons = 0;
  std::uint64_t blanks = 0;
  std::uint64_t odd = 0;
};

void storeStep(ByteMarks& marks, size_t word, const StepMarks& step, std::uint64_t kept) {
  marks.ends[word] = step.ends & kept;
  marks.commas[word] = step.commas & kept;
  marks.colons[word] = step.colons & kept;
  marks.blanks[word] = step.blanks & kept;
  marks.odd[word] = step.odd & kept;
}

StepMarks markStepOneByOne(const char* bytes, size_t size) {
  StepMarks step;
  for (size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    const auto byte = static_cast<unsigned char>(c);
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c == '\r' || c == '\n' || c == kCtrlZ) step.ends |= bit;
    if (c == ',') step.commas |= bit;
    if (c == ':') step.colons |= bit;
    if (c == ' ') step.blanks |= bit;
    if (byte < 0x20 || byte >= 0x7F) step.odd |= bit;
  }
  return step;
}

#ifdef __SSE2__

// One 64-byte step in four 16-byte parts. Bytes compare as signed: those from 0x80 on are
// below 0x20 with the control bytes.
StepMarks markStep(const char* bytes) {
  StepMarks step;
  for (int part = 0; part < 4; ++part) {
    const __m128i b =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + std::ptrdiff_t{16} * part));
    const auto bits = [part](__m128i found) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(found)) &
                                        0xFFFF)
             << (16 * part);
    };
    const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('\r')),
                                                   _mm_cmpeq_epi8(b, _mm_set1_epi8('\n'))),
                                      _mm_cmpeq_epi8(b, _mm_set1_epi8(kCtrlZ)));
    step.ends |= bits(ends);
    step.commas |= bits(_mm_cmpeq_epi8(b, _mm_set1_epi8(',')));
    step.colons |= bits(_mm_cmpeq_epi8(b, _mm_set1_epi8(':')));
    step.blanks |= bits(_mm_cmpeq_epi8(b, _mm_set1_epi8(' ')));
    step.odd |= bits(_mm_or_si128(_mm_cmplt_epi8(b, _mm_set1_epi8(0x20)),
                                  _mm_cmpeq_epi8(b, _mm_set1_epi8(0x7F))));
  }
  return step;
}

#else

StepMarks markStep(const char* bytes) { return markStepOneByOne(bytes, 64); }

#endif

#if defined(__x86_64__)

#define KRELNL_WIDE_TARGET __attribute__((target("avx2")))

KRELNL_WIDE_TARGET std::uint64_t wideBits(__m256i found, int half) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(found)))
         << (32 * half);
}

KRELNL_WIDE_TARGET StepMarks markStepWide(const char* bytes) {
  StepMarks step;
  for (int half = 0; half < 2; ++half) {
    const __m256i b =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + std::ptrdiff_t{32} * half));
    const __m256i ends =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('\r')),
                                        _mm256_cmpeq_epi8(b, _mm256_set1_epi8('\n'))),
                        _mm256_cmpeq_epi8(b, _mm256_set1_epi8(kCtrlZ)));
    step.ends |= wideBits(ends, half);
    step.commas |= wideBits(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(',')), half);
    step.colons |= wideBits(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(':')), half);
    step.blanks |= wideBits(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(' ')), half);
    step.odd |= wideBits(_mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), b),
                                         _mm256_cmpeq_epi8(b, _mm256_set1_epi8(0x7F))),
                         half);
  }
  return step;
}

KRELNL_WIDE_TARGET void markWide(const char* bytes, size_t whole, ByteMarks& marks) {
  for (size_t word = 0; word < whole; ++word) {
    storeStep(marks, word, markStepWide(bytes + word * 64), ~std::uint64_t{0});
  }
}

#undef KRELNL_WIDE_TARGET

#endif

}  // namespace

void markBytes(const char* bytes, size_t size, ByteMarks& marks) {
  const size_t whole = size / 64;
  size_t word = 0;
#if defined(__x86_64__)
  if (whole > 0 && canScanWide()) {
    markWide(bytes, whole, marks);
    word = whole;
  }
#endif
  for (; word < whole; ++word)
    storeStep(marks, word, markStep(bytes + word * 64), ~std::uint64_t{0});
  const size_t rest = size % 64;
  if (rest == 0) return;
  // The last bytes from a copy, so that no step reads past the text; the copy's fill is
  // marked odd and cleared again.
  char tail[64] = {};
  std::memcpy(tail, bytes + whole * 64, rest);
  storeStep(marks, whole, markStep(tail), (std::uint64_t{1} << rest) - 1);
}

void markBytesOneByOne(const char* bytes, size_t size, ByteMarks& marks) {
  for (size_t word = 0; word * 64 < size; ++word) {
    const size_t step = std::min<size_t>(64, size - word * 64);
    storeStep(marks, word, markStepOneByOne(bytes + word * 64, step), ~std::uint64_t{0});
  }
}

}  // namespace kernels
