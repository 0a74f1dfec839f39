// SPDX-License-Identifier: MIT
#include "run/list_age.h"

#include <gtest/gtest.h>

namespace {

TEST(ListAge, TheNamesDayOfItsYearCountedBackToToday) {
  const struct {
    const char* label;
    std::uint16_t day;
    int year;
    CalendarDate today;
    int age;
  } cases[] = {
      {"today itself", 10, 2027, {2027, 1, 10}, 0},
      {"across the year end", 2, 2027, {2027, 1, 10}, 8},
      {"day 352 of this year is ahead: last December's", 352, 2027, {2027, 1, 10}, 23},
      {"tomorrow is last year's", 11, 2027, {2027, 1, 10}, 364},
      {"a header a year old", 2, 2026, {2027, 1, 10}, 373},
      {"day 366 of a leap year", 366, 2024, {2025, 1, 10}, 10},
      {"day 60 of a leap year is February 29", 60, 2024, {2024, 3, 1}, 1},
      {"day 60 of another year is March 1", 60, 2027, {2027, 3, 1}, 0},
      {"a leap day between", 59, 2028, {2028, 3, 1}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(listAgeInDays(c.day, c.year, c.today), c.age) << c.label;
}

TEST(ListAge, TodayIsTheLocalTimesDate) {
  const struct {
    const char* text;
    std::optional<CalendarDate> date;
  } cases[] = {
      {"2027-01-10 06:00:00", CalendarDate{2027, 1, 10}},
      {"2028-02-29 23:59:59", CalendarDate{2028, 2, 29}},
      {"1980-01-01", CalendarDate{1980, 1, 1}},
      {"2027-02-29 00:00:00", std::nullopt},
      {"2027-13-01 00:00:00", std::nullopt},
      {"2027-1-10 00:00:00", std::nullopt},
      {"2027/01/10", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<CalendarDate> date = dateOfLocalTime(c.text);
    ASSERT_EQ(date.has_value(), c.date.has_value()) << c.text;
    if (!date) continue;
    EXPECT_EQ(date->year, c.date->year) << c.text;
    EXPECT_EQ(date->month, c.date->month) << c.text;
    EXPECT_EQ(date->day, c.date->day) << c.text;
  }
}

}  // namespace
