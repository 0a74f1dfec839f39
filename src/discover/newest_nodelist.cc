// SPDX-License-Identifier: MIT
#include "discover/newest_nodelist.h"

#include "archives/archive_reader.h"
#include "records/text.h"

namespace {

constexpr size_t kExtensionMax = 3;

int digitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (base == 16 && upper(c) >= 'A' && upper(c) <= 'F') value = upper(c) - 'A' + 10;
  return value;
}

}  // namespace

bool matchesNodelistPattern(std::string_view name, std::string_view base) {
  if (name.size() < base.size()) return false;
  for (size_t i = 0; i < base.size(); ++i) {
    if (upper(name[i]) != upper(base[i])) return false;
  }
  if (name.size() == base.size()) return true;
  const std::string_view extension = name.substr(base.size() + 1);
  return name[base.size()] == '.' && !extension.empty() && extension.size() <= kExtensionMax &&
         extension.find('.') == std::string_view::npos;
}

std::optional<std::uint16_t> parseDayNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  }
  const size_t firstDigit = at;
  unsigned value = 0;
  for (; at < text.size(); ++at) {
    const int digit = digitValue(text[at], base);
    if (digit < 0) return std::nullopt;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
  }
  if (at == firstDigit) return std::nullopt;
  return static_cast<std::uint16_t>(negative ? 0u - value : value);
}

namespace {

// The day number of a name whose base name has `baseLength` characters (characters 10 to
// 12 of a NODELIST.nnn).
std::optional<std::uint16_t> dayNumberOf(std::string_view name, size_t baseLength) {
  if (name.size() < baseLength + 1) return std::nullopt;
  return parseDayNumber(name.substr(baseLength + 1, kExtensionMax));
}

}  // namespace

std::optional<size_t> selectNewestNodelist(const std::vector<ListedEntry>& table) {
  std::optional<size_t> newest;
  std::uint16_t newestDay = 0;
  for (size_t index = 0; index < table.size(); ++index) {
    const std::optional<std::uint16_t> day =
        dayNumberOf(table[index].name, table[index].baseLength);
    if (!day) continue;
    if (!newest || table[index].year > table[*newest].year ||
        (table[index].year == table[*newest].year && *day > newestDay)) {
      newest = index;
      newestDay = *day;
    }
  }
  return newest;
}

bool matchesArchivePattern(std::string_view name, std::string_view base) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const size_t extension = base.size() + 1;
  return name.size() == extension + kExtensionMax && matchesNodelistPattern(name, base) &&
         archives::isArchiveLetter(name[extension]) && digit(name[extension + 1]) &&
         digit(name[extension + 2]);
}

std::optional<ChosenNodelist> findNewestNodelist(host::FileSystem& fileSystem,
                                                 const std::string& inputDir, bool readArchives,
                                                 std::string_view base) {
  const auto isNodelistName = [base](std::string_view name) {
    return matchesNodelistPattern(name, base) && dayNumberOf(name, base.size()).has_value();
  };
  std::vector<ChosenNodelist> candidates;
  for (std::string& name : fileSystem.listDirectory(inputDir)) {
    if (isNodelistName(name)) {
      candidates.push_back({name, name, std::nullopt});
    } else if (readArchives && matchesArchivePattern(name, base)) {
      const std::optional<archives::FoundMember> found =
          archives::findArchiveMember(fileSystem, inputDir + name, isNodelistName);
      if (found) candidates.push_back({found->name, name, found->index});
    }
  }
  if (candidates.empty()) return std::nullopt;
  // A single candidate is taken as it is: its time stamp has nothing to decide.
  if (candidates.size() == 1) return candidates.front();
  std::vector<ListedEntry> table;
  table.reserve(candidates.size());
  for (const ChosenNodelist& candidate : candidates) {
    table.push_back(
        {candidate.name, fileSystem.modificationYear(inputDir + candidate.file), base.size()});
  }
  return candidates[*selectNewestNodelist(table)];
}
