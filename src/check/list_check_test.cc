// SPDX-License-Identifier: MIT
#include "check/list_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string report(const std::string& list, size_t piece) {
  ListCheck check;
  std::string findings;
  startListCheck(check, {"LIST", "NODELIST.123", 0, "", "", ""},
                 [&findings](std::string_view text) { findings += text; });
  for (size_t at = 0; at < list.size(); at += piece) {
    takeListBytes(check, std::string_view(list).substr(at, piece));
  }
  finishListCheck(check);
  return findings + checkSummary(check);
}

// A line whose commas, colons, blanks and odd bytes the window's marks tell is checked as
// the same line gathered a byte at a time (its marks then start at its own first byte):
// lines of every length across the 64-byte steps and the window's edge, fields and flags
// at every offset, long lines, 8-bit and control bytes, and each line end.
TEST(ListCheck, TheWindowsFindingsAreTheGatheredLinesFindings) {
  std::mt19937 random(35);
  const std::string pieces[] = {
      ",",  ":",        "INA:", "IBN:x.org:0", "U",    "IEM",   "9600",  "-Unpublished-",
      " ",  "\xc3\xa9", "\x7f", "\t",          "Hub,", "Host,", "Zone,", "123",
      "ab", "CM",       "\r",   "\n",          "\r\n", "\r\n",  "\r\n"};
  std::string list = ";A Header for Friday, May 2, 2025 -- Day number 122 : 00000\r\n";
  while (list.size() < 3 * kernels::kMarkWindow) {
    const size_t words = random() % 40;
    for (size_t i = 0; i < words; ++i) list += pieces[random() % std::size(pieces)];
    if (random() % 50 == 0) list += std::string(4200 + random() % 100, ',');
    list += "\r\n";
  }
  list += "\x1a";
  const std::string whole = report(list, list.size());
  EXPECT_GT(whole.size(), 1000u);
  for (const size_t piece : {size_t{1}, size_t{63}, size_t{64}, kernels::kMarkWindow + 1}) {
    EXPECT_EQ(report(list, piece), whole) << piece;
  }
}

}  // namespace
