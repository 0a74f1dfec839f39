// SPDX-License-Identifier: MIT
// Chooses the input nodelist: among every NODELIST.nnn entry of the input directory, the
// one whose time stamp has the latest year and, of those, the highest day-number
// extension; of entries equal in both, the first listed. With --archives, an archive
// NODELIST.Znn or .Lnn that holds a NODELIST.nnn is a candidate with that member's name.
// Another network's lists (--list=NAME) are found the same way under their base name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_names.h"
#include "host/file_system.h"
#include "records/chosen_nodelist.h"

struct ListedEntry {
  std::string name;  // the nodelist's name, whose extension is its day number
  int year = 1980;   // the year of its entry's last modification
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

// The newest nodelist in the (normalised) input directory, archives among the candidates
// when `readArchives`, the lists named `base`.nnn; nothing when the directory holds none.
std::optional<ChosenNodelist> findNewestNodelist(host::FileSystem& fileSystem,
                                                 const std::string& inputDir,
                                                 bool readArchives = false,
                                                 std::string_view base = kNodelistBaseName);
