// SPDX-License-Identifier: MIT
#include "files/crc16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "process_runner.h"
#include "test_references.h"

namespace {

TEST(Crc16, CheckValueAndTheBitByBitDefinition) {
  EXPECT_EQ(updateCrc16(0, "123456789"), 0x31C3);
  EXPECT_EQ(updateCrc16(0, ""), 0);
  // Every length around the sixteen-byte steps, every byte value, and a CRC carried on
  // from one piece to the next.
  std::string bytes;
  for (int i = 0; i < 600; ++i) bytes += static_cast<char>((i * 151 + 7) & 0xFF);
  for (size_t length = 0; length <= bytes.size(); length += length < 40 ? 1 : 37) {
    const std::string_view piece = std::string_view(bytes).substr(0, length);
    EXPECT_EQ(updateCrc16(0, piece), updateCrc16BitByBit(0, piece)) << length;
    const size_t half = length / 3;
    EXPECT_EQ(updateCrc16(updateCrc16(0, piece.substr(0, half)), piece.substr(half)),
              updateCrc16BitByBit(0, piece))
        << length << " in two pieces";
  }
}

TEST(Crc16, LongRunsFoldedAsTheDefinitionGoes) {
  // Lengths on both sides of every step of the folding (16, 64 and the threshold), with a
  // CRC carried in.
  std::string bytes;
  for (unsigned i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 2654435761u) >> 21);
  for (size_t length = 200; length <= bytes.size(); length += length < 400 ? 1 : 211) {
    const std::string_view piece = std::string_view(bytes).substr(0, length);
    EXPECT_EQ(updateCrc16(0, piece), updateCrc16BitByBit(0, piece)) << length;
    EXPECT_EQ(updateCrc16(0xBEEF, piece.substr(3)), updateCrc16BitByBit(0xBEEF, piece.substr(3)))
        << length << " carried on";
  }
}

TEST(CrcField, TheHeaderShapesThatHoldOne) {
  const std::pair<std::string_view, std::optional<size_t>> cases[] = {
      {";A FidoNet Nodelist for Friday, May 2, 2014 -- Day number 122 : 12345", 64},
      {";A Day number 122 :12345", 19},
      {";A Day number 122 : 12345  ", 20},
      {";A Day number 122 : 1234", std::nullopt},
      {";A Day number 122 : 123456", std::nullopt},
      {";A Day number 122 12345", std::nullopt},
      {";A Time 12:00, day number 122 : 12345", 32},
      {";A Day number 122 : 12345 x", std::nullopt},
      {";A Day number 122 : 12a45", std::nullopt},
      {";A Day number 122 : ", std::nullopt},
      {":12345", 1},
      {";A day 122 : 12345 : 1234", std::nullopt},
      {";A day 122 : 1234 : 12345", 20},
      {"", std::nullopt},
  };
  for (const auto& [header, offset] : cases) {
    EXPECT_EQ(crcFieldOffset(header), offset) << header;
    // Taken in two pieces, cut anywhere, the header shows the same field.
    for (size_t cut = 0; cut <= header.size(); ++cut) {
      CrcFieldScan scan;
      scanCrcField(scan, header.substr(0, cut));
      scanCrcField(scan, header.substr(cut));
      const std::optional<CrcField> field = crcFieldOf(scan);
      EXPECT_EQ(field.has_value(), offset.has_value()) << header << " cut at " << cut;
      if (field && offset) {
        EXPECT_EQ(field->offset, *offset) << header << " cut at " << cut;
        EXPECT_EQ(field->value, std::stoul(std::string(header.substr(*offset, 5))));
      }
    }
  }
  // A header far longer than any buffer, its field at its end, taken a byte at a time.
  const std::string longHeader = ";A " + std::string(100000, 'x') + " : 04711";
  CrcFieldScan scan;
  for (const char c : longHeader) scanCrcField(scan, std::string_view(&c, 1));
  ASSERT_TRUE(crcFieldOf(scan).has_value());
  EXPECT_EQ(crcFieldOf(scan)->offset, longHeader.size() - 5);
  EXPECT_EQ(crcFieldOf(scan)->value, 4711u);
}

// The rule in its own words: after the last colon, blanks, exactly five digits, blanks.
std::optional<size_t> referenceFieldOffset(std::string_view header) {
  const size_t colon = header.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const size_t first = header.find_first_not_of(' ', colon + 1);
  if (first == std::string_view::npos) return std::nullopt;
  const size_t end = std::min(header.find_first_not_of("0123456789", first), header.size());
  if (end - first != 5 || header.find_first_not_of(' ', end) != std::string_view::npos) {
    return std::nullopt;
  }
  return first;
}

TEST(CrcField, AgreesWithTheRuleOnRandomHeadersInRandomPieces) {
  std::mt19937 random(5);
  const std::string_view alphabet = ":  0123456789x";
  int valid = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string header;
    for (size_t length = random() % 24; header.size() < length;) {
      header += alphabet[random() % alphabet.size()];
    }
    // Half of them end in what is nearly a field: four to six digits between blanks.
    if (random() % 2 == 0) {
      header += ":" + std::string(random() % 3, ' ') + std::string(4 + random() % 3, '7') +
                std::string(random() % 3, ' ') + (random() % 4 == 0 ? "x" : "");
    }
    CrcFieldScan scan;
    for (std::string_view rest = header; !rest.empty();) {
      const size_t piece = std::min<size_t>(rest.size(), random() % 6);
      scanCrcField(scan, rest.substr(0, piece));
      rest.remove_prefix(piece);
    }
    const std::optional<CrcField> field = crcFieldOf(scan);
    const std::optional<size_t> expected = referenceFieldOffset(header);
    ASSERT_EQ(field.has_value(), expected.has_value()) << '"' << header << '"';
    valid += field.has_value() ? 1 : 0;
    if (field) {
      EXPECT_EQ(field->offset, *expected) << header;
      EXPECT_EQ(field->value, std::stoul(header.substr(*expected, 5))) << header;
    }
  }
  EXPECT_GT(valid, 2000) << "too few headers with a field to tell anything";
}

TEST(Crc16, AgreesWithAnIndependentComputation) {
  // Python's binascii.crc_hqx with a start of 0 is this CRC; Python makes the same bytes
  // itself. Where the tests cannot start a program of the host (a Windows build under
  // wine), the value it gave stands in.
  std::string bytes;
  for (unsigned i = 0; i < 100000; ++i) bytes += static_cast<char>((i * 2654435761u) >> 24);
  EXPECT_EQ(updateCrc16(0, bytes), 30199);
  if (!canRunHostPrograms()) return;
  const CommandRun python = runProgram(
      "/usr/bin/python3",
      {"-c",
       "import binascii; print(binascii.crc_hqx(bytes(((i * 2654435761) & 0xffffffff) >> 24 "
       "for i in range(100000)), 0))"},
      ".");
  ASSERT_EQ(python.exitCode, 0) << "python3 is needed for this check";
  EXPECT_EQ(std::to_string(updateCrc16(0, bytes)) + "\n", python.standardOutput);
}

}  // namespace
