// SPDX-License-Identifier: MIT
#include "discover/newest_nodelist.h"

#include "archives/archive_reader.h"
#include "records/text.h"

namespace {

constexpr std::string_view kBaseName = "NODELIST";
constexpr size_t kExtensionStart = kBaseName.size() + 1;  // characters 10 to 12
constexpr size_t kExtensionMax = 3;

int digitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (base == 16 && upper(c) >= 'A' && upper(c) <= 'F') value = upper(c) - 'A' + 10;
  return value;
}

}  // namespace

bool matchesNodelistPattern(std::string_view name) {
  if (name.size() < kBaseName.size()) return false;
  for (size_t i = 0; i < kBaseName.size(); ++i) {
    if (upper(name[i]) != kBaseName[i]) return false;
  }
  if (name.size() == kBaseName.size()) return true;
  const std::string_view extension = name.substr(kExtensionStart);
  return name[kBaseName.size()] == '.' && !extension.empty() && extension.size() <= kExtensionMax &&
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

std::optional<std::uint16_t> dayNumberOf(std::string_view name) {
  if (name.size() < kExtensionStart) return std::nullopt;
  return parseDayNumber(name.substr(kExtensionStart, kExtensionMax));
}

}  // namespace

std::optional<size_t> selectNewestNodelist(const std::vector<ListedEntry>& table) {
  std::optional<size_t> newest;
  std::uint16_t newestDay = 0;
  for (size_t index = 0; index < table.size(); ++index) {
    const std::optional<std::uint16_t> day = dayNumberOf(table[index].name);
    if (!day) continue;
    if (!newest || table[index].year > table[*newest].year ||
        (table[index].year == table[*newest].year && *day > newestDay)) {
      newest = index;
      newestDay = *day;
    }
  }
  return newest;
}

bool matchesArchivePattern(std::string_view name) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return name.size() == kExtensionStart + kExtensionMax && matchesNodelistPattern(name) &&
         archives::isArchiveLetter(name[kExtensionStart]) && digit(name[kExtensionStart + 1]) &&
         digit(name[kExtensionStart + 2]);
}

namespace {

bool isNodelistName(std::string_view name) {
  return matchesNodelistPattern(name) && dayNumberOf(name).has_value();
}

}  // namespace

std::optional<ChosenNodelist> findNewestNodelist(host::FileSystem& fileSystem,
                                                 const std::string& inputDir, bool readArchives) {
  std::vector<ChosenNodelist> candidates;
  for (std::string& name : fileSystem.listDirectory(inputDir)) {
    if (isNodelistName(name)) {
      candidates.push_back({name, name, std::nullopt});
    } else if (readArchives && matchesArchivePattern(name)) {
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
    table.push_back({candidate.name, fileSystem.modificationYear(inputDir + candidate.file)});
  }
  return candidates[*selectNewestNodelist(table)];
}
