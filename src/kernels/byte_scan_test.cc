// SPDX-License-Identifier: MIT
#include "kernels/byte_scan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

namespace {

TEST(MatchByte, EveryPositionAndByteAsTheLoopFindsThem) {
  // Blocks with the byte at each position, at none and at all, at an unaligned start, for
  // bytes on both sides of the sign bit.
  std::string text(2 * kernels::kByteBlockSize + 1, 'x');
  for (const char byte : {'\r', '\x1a', 'Z', '\xff', '\x80'}) {
    for (unsigned at = 0; at < kernels::kByteBlockSize; ++at) {
      std::string block = text;
      block[1 + at] = byte;
      block[1 + (at * 7) % kernels::kByteBlockSize] = byte;
      const char* start = block.data() + 1;
      EXPECT_EQ(kernels::matchByte(kernels::loadByteBlock(start), byte),
                kernels::matchByteOneByOne(start, byte))
          << int(byte) << " at " << at;
      EXPECT_EQ(kernels::matchEitherByte(kernels::loadByteBlock(start), byte, '\n'),
                kernels::matchEitherByteOneByOne(start, byte, '\n'))
          << int(byte) << " or LF at " << at;
      EXPECT_NE(kernels::matchByteOneByOne(start, byte) & (std::uint64_t{1} << at), 0u);
    }
    const std::string all(kernels::kByteBlockSize, byte);
    EXPECT_EQ(kernels::matchByte(kernels::loadByteBlock(all.data()), byte), ~std::uint64_t{0});
    EXPECT_EQ(kernels::matchByte(kernels::loadByteBlock(text.data()), byte), 0u);
  }
}

TEST(FindEitherByte, TheFirstOfTheTwoAsTheLoopFindsIt) {
  // Each byte alone, both, neither, at every offset from an unaligned start and across the
  // 16-byte steps, up to the end and one short of it.
  for (size_t length = 0; length < 70; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      for (const std::string_view wanted : {"\r", "\n", "\r\n", "\n\r"}) {
        std::string text(length + 1, 'x');
        text.replace(1 + at, std::min(wanted.size(), length - at), wanted.substr(0, length - at));
        const char* from = text.data() + 1;
        const char* to = from + length;
        EXPECT_EQ(kernels::findEitherByte(from, to, '\r', '\n'),
                  kernels::findEitherByteOneByOne(from, to, '\r', '\n'))
            << length << " " << at;
      }
    }
  }
  const std::string bytes = "abc\xff\x80";
  EXPECT_EQ(kernels::findEitherByte(bytes.data(), bytes.data() + 5, '\x80', '\xff'),
            bytes.data() + 3);
}

TEST(FindAnyByte, TheFirstOfTheWantedAsTheLoopFindsIt) {
  // Two and four wanted bytes (one of them twice), at every offset of texts across the
  // 64-byte and 16-byte steps, alone and together, up to the end and one short of it.
  const std::array<char, 2> two = {'Z', '\x1a'};
  const std::array<char, 4> four = {'\r', '\n', '\x1a', '\r'};
  for (size_t length = 0; length < 200; length += 1 + length / 40) {
    for (size_t at = 0; at <= length; ++at) {
      for (const std::string_view placed : {"Z", "\x1a", "\n\r", "\x1aZ", "\xff"}) {
        std::string text(length + 1, 'x');
        text.replace(1 + at, std::min(placed.size(), length - at), placed.substr(0, length - at));
        if (at % 3 == 0 && length > at + 70) text[at + 70] = 'Z';
        const char* from = text.data() + 1;
        const char* to = from + length;
        EXPECT_EQ(kernels::findAnyByte(from, to, two), kernels::findAnyByteOneByOne(from, to, two))
            << length << " " << at;
        EXPECT_EQ(kernels::findAnyByte(from, to, four),
                  kernels::findAnyByteOneByOne(from, to, four))
            << length << " " << at;
      }
    }
  }
}

TEST(FindByteAfterLineEnd, WhereALineMayBeginAsTheLoopFindsIt) {
  // A wanted byte after each kind of line end, inside a line, and a stop, at every offset
  // across the 16-, 64- and 256-byte steps and the range's ends; then random texts of the
  // bytes that matter, with one to four wanted bytes, a line end before the range or not.
  const std::array<char, 2> two = {'R', 'Z'};
  for (size_t length = 0; length < 330; length += 1 + length / 60) {
    for (size_t at = 0; at <= length; ++at) {
      for (const std::string_view placed : {"\nZ", "\rR", "xZ", "\x1a", "\r\n", "Z\x1a"}) {
        std::string text(length + 1, 'x');
        text.replace(1 + at, std::min(placed.size(), length - at), placed.substr(0, length - at));
        const char* from = text.data() + 1;
        const char* to = from + length;
        for (const bool lineEndBefore : {false, true}) {
          ASSERT_EQ(kernels::findByteAfterLineEnd(from, to, two, '\x1a', lineEndBefore),
                    kernels::findByteAfterLineEndOneByOne(from, to, two, '\x1a', lineEndBefore))
              << length << " " << at << " " << testing::PrintToString(placed);
        }
      }
    }
  }
  std::uint64_t state = 99;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(state >> 33);
  };
  const char alphabet[] = {'\r', '\n', 'Z', 'R', 'H', 'x', 'x', 'x', ',', '\x1a'};
  for (int round = 0; round < 3000; ++round) {
    std::string text(1 + next() % 900, 'x');
    for (char& byte : text) byte = alphabet[next() % (round % 2 == 0 ? 9 : 10)];
    const size_t start = next() % text.size();
    const char* from = text.data() + start;
    const char* to = from + next() % (text.size() - start + 1);
    const bool lineEndBefore = next() % 2 == 0;
    const std::array<char, 1> one = {'Z'};
    const std::array<char, 3> three = {'H', 'R', 'Z'};
    const std::array<char, 4> four = {'H', 'R', 'Z', '\n'};
    ASSERT_EQ(kernels::findByteAfterLineEnd(from, to, one, '\x1a', lineEndBefore),
              kernels::findByteAfterLineEndOneByOne(from, to, one, '\x1a', lineEndBefore))
        << round;
    ASSERT_EQ(kernels::findByteAfterLineEnd(from, to, three, '\x1a', lineEndBefore),
              kernels::findByteAfterLineEndOneByOne(from, to, three, '\x1a', lineEndBefore))
        << round;
    ASSERT_EQ(kernels::findByteAfterLineEnd(from, to, four, '\x1a', lineEndBefore),
              kernels::findByteAfterLineEndOneByOne(from, to, four, '\x1a', lineEndBefore))
        << round;
  }
}

TEST(CountBits, AsTheLibraryCountsThem) {
  // No bit, every bit, each bit alone and a spread of words from a fixed sequence.
  EXPECT_EQ(kernels::countBits(0), 0u);
  EXPECT_EQ(kernels::countBits(~std::uint64_t{0}), 64u);
  for (unsigned bit = 0; bit < 64; ++bit) {
    EXPECT_EQ(kernels::countBits(std::uint64_t{1} << bit), 1u) << bit;
  }
  std::uint64_t word = 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 1000; ++i) {
    word = word * 6364136223846793005ULL + 1442695040888963407ULL;
    EXPECT_EQ(kernels::countBits(word), static_cast<unsigned>(std::popcount(word))) << word;
  }
}

}  // namespace
