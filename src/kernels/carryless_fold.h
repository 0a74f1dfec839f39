// SPDX-License-Identifier: MIT
// Folding a long run of bytes down to sixteen that have the same CRC-16 (polynomial
// 0x1021, no reflection), with the processor's carry-less multiplication. Sixty-four
// bytes are taken a step, many times faster than tables; where the processor lacks the
// instruction the caller uses its tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kernels {

// True when this processor can fold (x86-64 with PCLMULQDQ and SSSE3).
bool canFoldCrc16();

// Folds the first `size` bytes (a multiple of 16, at least 64) with the CRC `crc` carried
// in from the bytes before them. The CRC-16 of the result, computed from 0, is the CRC of
// the bytes continued from `crc`. Only called when canFoldCrc16().
std::array<unsigned char, 16> foldForCrc16(std::uint16_t crc, const char* bytes, size_t size);

// The same over the longest run of whole 64-byte blocks from the start of `bytes` in
// which every `second` byte directly follows a `first` byte and every `first` byte is
// directly followed by a `second` one (`afterFirst`: the byte before `bytes` is a `first`
// one), looked at and folded in one pass; the size of the run (0 when the first block
// breaks the rule, or the processor lacks 256-bit carry-less multiplication).
struct FoldedRun {
  size_t size = 0;
  std::array<unsigned char, 16> folded{};
};
FoldedRun foldPairedRun(std::uint16_t crc, const char* bytes, size_t size, char first, char second,
                        bool afterFirst);

}  // namespace kernels
