// SPDX-License-Identifier: MIT
#include "run/list_age.h"

#include <string>

#include "discover/newest_nodelist.h"
#include "files/file_names.h"
#include "run/run_state.h"

namespace {

// The days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int daysFromCivil(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

int daysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The value of `count` decimal digits at `at`, or -1.
int digitsAt(std::string_view text, size_t at, size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (const char c : text.substr(at, count)) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<CalendarDate> dateOfLocalTime(std::string_view text) {
  const CalendarDate date{digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2)};
  if (text.size() < 10 || text[4] != '-' || text[7] != '-' || date.year < 0 || date.month < 1 ||
      date.month > 12 || date.day < 1 || date.day > daysInMonth(date.year, date.month)) {
    return std::nullopt;
  }
  return date;
}

int listAgeInDays(std::uint16_t dayNumber, int year, CalendarDate today) {
  const int now = daysFromCivil(today.year, today.month, today.day);
  int dated = daysFromCivil(year, 1, 1) + dayNumber - 1;
  if (dated > now) dated = daysFromCivil(year - 1, 1, 1) + dayNumber - 1;
  return now - dated;
}

std::optional<int> ageBeyondLimit(RunState& state) {
  const RunSettings& settings = state.settings;
  if (settings.maxAgeDays == 0) return std::nullopt;
  const std::string_view base = listBaseName(settings);
  const std::string& name = state.nodelist.name;
  if (name.size() <= base.size() + 1) return std::nullopt;
  const std::optional<std::uint16_t> day = parseDayNumber(name.substr(base.size() + 1));
  const std::optional<CalendarDate> today = dateOfLocalTime(state.fileSystem.localDateTime());
  if (!day || !today) return std::nullopt;
  // The time stamp is looked at only for a list whose header gives no date.
  const int year =
      state.cutHeaderYear
          ? *state.cutHeaderYear
          : state.fileSystem.examineEntry(chosenListPath(settings, state.nodelist)).year;
  const int age = listAgeInDays(*day, year, *today);
  if (age <= settings.maxAgeDays) return std::nullopt;
  return age;
}
