// SPDX-License-Identifier: MIT
// The bytes a line check looks for, found in one pass over a window of text: for every
// byte, whether it ends a line (CR, LF, Ctrl-Z), is a comma, a colon or a blank, or stands
// outside printable 7-bit ASCII, as one bit in a word of each kind per 64 bytes. The lines'
// rules then walk their fields by these bits, without a second look at the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kernels/byte_scan.h"

namespace kernels {

constexpr size_t kMarkWindow = 16384;  // the most bytes one markBytes takes
constexpr size_t kMarkWords = kMarkWindow / 64;

using MarkWords = std::array<std::uint64_t, kMarkWords>;

// Bit i of word i / 64 of each kind stands for byte i of the window.
struct ByteMarks {
  MarkWords ends;  // CR, LF and Ctrl-Z
  MarkWords commas;
  MarkWords colons;
  MarkWords blanks;
  MarkWords odd;  // below 0x20, 0x7F and up: every line end is odd too
};

// Marks bytes [0, size) of `bytes` (size at most kMarkWindow); every bit past `size`, to
// the end of its word, is clear. No byte past `size` is read. The vector unit does it
// where the build has one (AVX2 where the processor has it), a plain loop elsewhere.
void markBytes(const char* bytes, size_t size, ByteMarks& marks);

// The same, a byte at a time: the reference the fast forms are held to.
void markBytesOneByOne(const char* bytes, size_t size, ByteMarks& marks);

// The first set bit of `words` in [from, to), or `to` where none is.
inline size_t firstMark(const MarkWords& words, size_t from, size_t to) {
  if (from >= to) return to;
  size_t word = from / 64;
  std::uint64_t bits = words[word] & (~std::uint64_t{0} << (from % 64));
  for (;;) {
    if (bits != 0) {
      const size_t at = word * 64 + static_cast<size_t>(std::countr_zero(bits));
      return at < to ? at : to;
    }
    ++word;
    if (word * 64 >= to) return to;
    bits = words[word];
  }
}

}  // namespace kernels
