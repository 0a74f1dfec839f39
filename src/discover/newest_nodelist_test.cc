// SPDX-License-Identifier: MIT
#include "discover/newest_nodelist.h"

#include <gtest/gtest.h>

namespace {

TEST(NodelistPattern, EightThreeNamesInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"NODELIST.123", true},     {"nodelist.122", true},  {"NodeList.A", true},
      {"NODELIST", true},         {"NODELIST.", false},    {"NODELIST.2026", false},
      {"NODELIST.122.gz", false}, {"NODELIST.1.2", false}, {"NODELISTS.123", false},
      {"NODELIS", false},         {"XNODELIST.1", false},  {"NODELIST.$1F", true},
      {"NODELIST.-1", true},
  };
  for (const auto& [name, matches] : cases)
    EXPECT_EQ(matchesNodelistPattern(name), matches) << name;
}

TEST(DayNumber, ParsesAsTheExtensionRulesSay) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"123", 123},
      {"007", 7},
      {"7", 7},
      {"999", 999},
      {"0", 0},
      {"  7", 7},
      {" 12", 12},
      {"+12", 12},
      {"-1", 65535},
      {"-99", 65437},
      {"$FF", 255},
      {"$1F", 31},
      {"$1f", 31},
      {"-$F", 65521},
      {"+$1", 1},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"- 1", std::nullopt},
      {"12 ", std::nullopt},
      {"ZIP", std::nullopt},
      {"A23", std::nullopt},
      {"BAK", std::nullopt},
      {"$G", std::nullopt},
      {"1$", std::nullopt},
      {"--1", std::nullopt},
      {"1.2", std::nullopt},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(parseDayNumber(text), value) << '"' << text << '"';
}

std::optional<std::string> newest(const std::vector<ListedEntry>& table) {
  const auto index = selectNewestNodelist(table);
  if (!index) return std::nullopt;
  return table[*index].name;
}

TEST(SelectNewestNodelist, WorkedExamples) {
  const std::pair<std::vector<ListedEntry>, const char*> cases[] = {
      {{{"NODELIST.351", 1993}, {"NODELIST.358", 1993}}, "NODELIST.358"},
      {{{"NODELIST.358", 1993}, {"NODELIST.001", 1994}}, "NODELIST.001"},
      {{{"NODELIST.365", 1993}, {"NODELIST.007", 1994}, {"NODELIST.014", 1994}}, "NODELIST.014"},
      // A year of weekly issues, May to May: the May issue, not January's.
      {{{"NODELIST.129", 2025}, {"NODELIST.003", 2026}, {"NODELIST.122", 2026}}, "NODELIST.122"},
      {{{"NODELIST.001", 1993}, {"NODELIST.358", 1993}}, "NODELIST.358"},
      {{{"NODELIST.001", 1993}, {"NODELIST.358", 1994}}, "NODELIST.358"},
      {{{"NODELIST.ZIP", 2000}, {"NODELIST.123", 1990}, {"NODELIST", 2001}}, "NODELIST.123"},
      // The same day number: the years tell them apart, and equal years the listing order.
      {{{"NODELIST.10", 1990}, {"NODELIST.010", 2020}}, "NODELIST.010"},
      {{{"NODELIST.10", 2020}, {"NODELIST.010", 2020}}, "NODELIST.10"},
      {{{"NODELIST.5", 2001}, {"NODELIST.300", 2000}, {"nodelist.300", 2002}}, "nodelist.300"},
      {{{"NODELIST.300", 2002}, {"nodelist.300", 2002}, {"NODELIST.5", 2001}}, "NODELIST.300"},
      {{{"NODELIST.-1", 1990}, {"NODELIST.366", 1990}}, "NODELIST.-1"},
      {{{"NODELIST.$1F", 1990}, {"NODELIST.030", 1990}}, "NODELIST.$1F"},
      {{{"nodelist.122", 1990}}, "nodelist.122"},
  };
  for (const auto& [table, expected] : cases) EXPECT_EQ(newest(table), expected) << expected;
}

TEST(SelectNewestNodelist, NoCandidateGivesNothing) {
  EXPECT_EQ(newest({}), std::nullopt);
  EXPECT_EQ(newest({{"NODELIST.ZIP", 1990}, {"NODELIST", 1990}, {"NODELIST.BAK", 1990}}),
            std::nullopt);
}

TEST(SelectNewestNodelist, EveryEntryCounts) {
  std::vector<ListedEntry> table;
  for (int day = 1; day <= 69; ++day) table.push_back({"NODELIST." + std::to_string(day), 2000});
  table.push_back({"NODELIST.300", 2000});
  EXPECT_EQ(newest(table), "NODELIST.300") << "the 70th entry";
}

}  // namespace
