// SPDX-License-Identifier: MIT
// Chooses the input nodelist: among the regular files of the input directory named
// NODELIST.nnn, the one of the latest year and, of those, the highest day-number
// extension; of entries equal in both, the first listed. A list's year is the one its
// header dates it by, else its time stamp's: a diff chain across a year end, or a list
// copied without its time stamp, leaves the newest list the newest. With --archives, an
// archive NODELIST.Znn or .Lnn that holds a NODELIST.nnn is a candidate with that member's
// name. Another network's lists (--list=NAME) are found the same way under their base name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_names.h"
#include "host/file_system.h"
#include "records/chosen_nodelist.h"

struct ListedEntry {
  std::string name;  // the nodelist's name, whose extension is its day number
  int year = 1980;   // its header's year, else its entry's last modification's
  size_t baseLength = kNodelistBaseName.size();  // the characters before the extension's dot
};

// True for NODELIST.<letter>nn (n a digit), in any case, where the letter names an archive
// format that the build reads (Z for ZIP, L for LZH); `base` in place of NODELIST.
bool matchesArchivePattern(std::string_view name, std::string_view base = kNodelistBaseName);

// True for NODELIST and NODELIST.x to NODELIST.xxx (no dot in the extension), in any case;
// `base` in place of NODELIST.
bool matchesNodelistPattern(std::string_view name, std::string_view base = kNodelistBaseName);

// The day number of an extension text: optional blanks, a sign, then decimal digits or
// "$" and hexadecimal digits, consuming the whole text; wraps modulo 65536.
std::optional<std::uint16_t> parseDayNumber(std::string_view text);

// The table index of the newest nodelist among the entries (in listing order): the latest
// year, then the highest day number, then the first listed; nothing when no extension
// parses.
std::optional<size_t> selectNewestNodelist(const std::vector<ListedEntry>& table);

// The name of an extract of the list `listName`, whose base name has `baseLength`
// characters, under the base name `outName` (--out-name): outName, a dot and the list's
// day number in three digits (its extension as written for a day beyond 999); empty
// without an out-name.
std::string outputNameFor(std::string_view listName, size_t baseLength, std::string_view outName);

// The most of a header's first line that is read for its date, and what a plain list's
// first read takes: a line longer than that, without a year in it, is read again.
constexpr size_t kHeaderDateReach = 4096;
constexpr size_t kHeaderFirstRead = 512;

// The year of the date that stands before " -- Day number" in a header ("...  Friday,
// January 2, 2027 -- Day number 002 : 12345"): "Month D, YYYY", the month's English name
// in full in any case, D a day the month has, YYYY 1980 to 2107; nothing where there is no
// such date.
std::optional<int> headerYear(std::string_view firstLine);

// The newest nodelist in the (normalised) input directory, archives among the candidates
// when `readArchives`, the lists named `base`.nnn; nothing when the directory holds none.
// Where there is more than one candidate, each one's first line is read for its year; a
// candidate that cannot be opened or read (a dangling link, a damaged archive) ends the
// run with the input's RunStop, at its open or its read.
std::optional<ChosenNodelist> findNewestNodelist(host::FileSystem& fileSystem,
                                                 const std::string& inputDir,
                                                 bool readArchives = false,
                                                 std::string_view base = kNodelistBaseName);
