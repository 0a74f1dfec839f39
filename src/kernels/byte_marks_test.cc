// SPDX-License-Identifier: MIT
#include "kernels/byte_marks.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace {

// Every word of every kind, up to the words the size covers and the one after them.
void expectSameMarks(const std::string& text, const std::string& what) {
  auto fast = std::make_unique<kernels::ByteMarks>();
  auto plain = std::make_unique<kernels::ByteMarks>();
  // Words left from an earlier window must not show through.
  fast->ends.fill(~std::uint64_t{0});
  plain->ends.fill(~std::uint64_t{0});
  kernels::markBytes(text.data(), text.size(), *fast);
  kernels::markBytesOneByOne(text.data(), text.size(), *plain);
  const size_t words = (text.size() + 63) / 64;
  for (size_t word = 0; word < words; ++word) {
    EXPECT_EQ(fast->ends[word], plain->ends[word]) << what << " ends, word " << word;
    EXPECT_EQ(fast->commas[word], plain->commas[word]) << what << " commas, word " << word;
    EXPECT_EQ(fast->colons[word], plain->colons[word]) << what << " colons, word " << word;
    EXPECT_EQ(fast->blanks[word], plain->blanks[word]) << what << " blanks, word " << word;
    EXPECT_EQ(fast->odd[word], plain->odd[word]) << what << " odd, word " << word;
  }
}

TEST(MarkBytes, EveryKindAtEveryPlaceAsTheLoopMarksIt) {
  // Each marked byte, and the bytes at the edges of the odd range, at every place of two
  // 64-byte steps and a tail, in texts that end inside a step and on its edge.
  for (const char byte :
       {'\r', '\n', '\x1a', ',', ':', ' ', '\x1f', '\x20', '\x7e', '\x7f', '\x80', '\xff', '\0'}) {
    for (const size_t size : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{150}}) {
      for (size_t at = 0; at < size; ++at) {
        std::string text(size, 'a');
        text[at] = byte;
        expectSameMarks(text, std::to_string(int(byte)) + " at " + std::to_string(at) + " of " +
                                  std::to_string(size));
      }
    }
  }
}

TEST(MarkBytes, RandomAndWholeWindowsAsTheLoopMarksThem) {
  // Lines of fields and flags with 8-bit and control bytes among them, a whole window, a
  // window's worth less one, and bytes of every value.
  std::mt19937 random(35);
  const std::string alphabet = ",,,:: \r\n\x1a\x7f\x80\xc3\xa9\t0123456789ABCxyz-._@";
  for (const size_t size :
       {kernels::kMarkWindow, kernels::kMarkWindow - 1, size_t{4097}, size_t{1000}, size_t{0}}) {
    std::string text(size, 'a');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    expectSameMarks(text, "random of " + std::to_string(size));
    for (char& c : text) c = static_cast<char>(random());
    expectSameMarks(text, "any bytes of " + std::to_string(size));
  }
  const std::string all(kernels::kMarkWindow, ',');
  expectSameMarks(all, "commas alone");
}

TEST(FirstMark, TheFirstBitInTheRangeOrItsEnd) {
  kernels::MarkWords words = {};
  words[1] = std::uint64_t{1} << 63;  // byte 127
  words[3] = 1;                       // byte 192
  EXPECT_EQ(kernels::firstMark(words, 0, 500), 127u);
  EXPECT_EQ(kernels::firstMark(words, 127, 500), 127u);
  EXPECT_EQ(kernels::firstMark(words, 128, 500), 192u);
  EXPECT_EQ(kernels::firstMark(words, 128, 192), 192u);  // the end itself is not looked at
  EXPECT_EQ(kernels::firstMark(words, 193, 300), 300u);
  EXPECT_EQ(kernels::firstMark(words, 10, 10), 10u);
}

}  // namespace
