// SPDX-License-Identifier: MIT
// How old the list that a run cut is: its date is its name's day number of its header's
// year (else its time stamp's), and --max-age= says how old it may be.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct RunState;

struct CalendarDate {
  int year = 1980;
  int month = 1;
  int day = 1;
};

// The date of a local time as the file system tells it ("2027-01-10 06:00:00"); nothing
// where the text is no such date.
std::optional<CalendarDate> dateOfLocalTime(std::string_view text);

// The days from day `dayNumber` (1 is January 1) of `year` to `today`; a date that would lie
// after today counts one year earlier (a list of day 352 copied in January is December's).
// Negative only for a day number that names no day of a year and still lies ahead.
int listAgeInDays(std::uint16_t dayNumber, int year, CalendarDate today);

// The age of the list the run cut when --max-age= is given and the list is older than it
// allows; nothing otherwise (no such word, a fresh list, a name without a day number).
std::optional<int> ageBeyondLimit(RunState& state);
