// Chooses the input nodelist: the highest day-number extension among the first 64
// NODELIST.nnn entries of the input directory, unless the lowest-numbered one bears a
// later year (the issues have wrapped at the turn of a year).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

constexpr size_t kNameTableSize = 64;

struct ListedEntry {
  std::string name;
  int year = 1980;  // the year of its last modification
};

// True for NODELIST and NODELIST.x to NODELIST.xxx (no dot in the extension), in any case.
bool matchesNodelistPattern(std::string_view name);

// The day number of an extension text: optional blanks, a sign, then decimal digits or
// "$" and hexadecimal digits, consuming the whole text; wraps modulo 65536.
std::optional<std::uint16_t> parseDayNumber(std::string_view text);

// The table index of the newest nodelist among the entries (in listing order, at most 64),
// or nothing when no extension parses.
std::optional<size_t> selectNewestNodelist(const std::vector<ListedEntry>& table);

// The name of the newest nodelist in the (normalised) input directory. Throws RunFinish
// with code 1 when the directory holds none.
std::string findNewestNodelist(platform::FileSystem& fileSystem, const std::string& inputDir);
