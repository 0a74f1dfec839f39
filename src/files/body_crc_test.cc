// SPDX-License-Identifier: MIT
#include "files/body_crc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "test_references.h"

namespace {

TEST(BodyCrc, EveryLineEndCountsAsReturnAndLineFeed) {
  std::mt19937 random(7);
  const std::string_view pieces[] = {"\r\n", "\r",         "\n",     "\r\r",
                                     "\n\r", ",1,Board,x", "Zone,2", std::string_view("a\0b", 3)};
  for (int round = 0; round < 400; ++round) {
    std::string body;
    const int count = static_cast<int>(random() % 300);
    for (int i = 0; i < count; ++i) body += pieces[random() % std::size(pieces)];
    if (round % 3 == 0) body += std::string(static_cast<size_t>(random() % 200), 'x') + "\r\n";
    // Taken in pieces of every size, so that a CR LF is split between two of them too.
    BodyCrc crc;
    for (size_t from = 0; from < body.size();) {
      const size_t size = 1 + random() % (round % 2 == 0 ? 3 : 700);
      updateBodyCrc(crc, std::string_view(body).substr(from, size));
      from += size;
    }
    EXPECT_EQ(finishBodyCrc(crc), updateCrc16BitByBit(0, bodyAsCounted(body))) << round;
  }
}

TEST(BodyCrc, OneOddLineEndAnywhereInALongRunOfReturnsAndLineFeeds) {
  // Long runs of CR LF lines are looked at and summed 64 bytes at a time: one bare CR, bare
  // LF or doubled CR at each place of the first blocks, and a CR as the last byte of a
  // piece, must count as the rule says.
  std::string lines;
  for (int n = 0; lines.size() < 3000; ++n) lines += ",1" + std::to_string(n * 7) + ",Board,x\r\n";
  for (size_t at = 0; at < 300; ++at) {
    for (const std::string_view odd : {"\n", "\r", "\r\r"}) {
      const std::string body = lines.substr(0, at) + std::string(odd) + lines.substr(at);
      for (const size_t split : {body.size(), size_t{64}, at + 1}) {
        BodyCrc crc;
        updateBodyCrc(crc, std::string_view(body).substr(0, split));
        updateBodyCrc(crc, std::string_view(body).substr(std::min(split, body.size())));
        ASSERT_EQ(finishBodyCrc(crc), updateCrc16BitByBit(0, bodyAsCounted(body)))
            << "at " << at << " split " << split;
      }
    }
  }
}

}  // namespace
