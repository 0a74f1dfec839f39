// Chooses the input nodelist: among every NODELIST.nnn entry of the input directory, the
// one whose time stamp has the latest year and, of those, the highest day-number
// extension; of entries equal in both, the first listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

struct ListedEntry {
  std::string name;
  int year = 1980;  // the year of its last modification
};

// True for NODELIST and NODELIST.x to NODELIST.xxx (no dot in the extension), in any case.
bool matchesNodelistPattern(std::string_view name);

// The day number of an extension text: optional blanks, a sign, then decimal digits or
// "$" and hexadecimal digits, consuming the whole text; wraps modulo 65536.
std::optional<std::uint16_t> parseDayNumber(std::string_view text);

// The table index of the newest nodelist among the entries (in listing order): the latest
// year, then the highest day number, then the first listed; nothing when no extension
// parses.
std::optional<size_t> selectNewestNodelist(const std::vector<ListedEntry>& table);

// The name of the newest nodelist in the (normalised) input directory. Throws RunFinish
// with code 1 when the directory holds none.
std::string findNewestNodelist(platform::FileSystem& fileSystem, const std::string& inputDir);
