#include "discover/newest_nodelist.h"

#include "records/exit_codes.h"
#include "records/run_end.h"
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

std::optional<size_t> selectNewestNodelist(const std::vector<ListedEntry>& table) {
  std::optional<size_t> lowest;
  std::optional<size_t> highest;
  std::uint16_t lowestDay = 0;
  std::uint16_t highestDay = 0;
  for (size_t index = 0; index < table.size() && index < kNameTableSize; ++index) {
    const std::string& name = table[index].name;
    const std::string_view extension =
        name.size() < kExtensionStart
            ? std::string_view()
            : std::string_view(name).substr(kExtensionStart, kExtensionMax);
    const std::optional<std::uint16_t> day = parseDayNumber(extension);
    if (!day) continue;
    if (!highest || *day > highestDay) {
      highest = index;
      highestDay = *day;
    }
    if (!lowest || *day < lowestDay) {
      lowest = index;
      lowestDay = *day;
    }
  }
  if (!highest || lowest == highest) return highest;
  return table[*lowest].year > table[*highest].year ? lowest : highest;
}

std::string findNewestNodelist(platform::FileSystem& fileSystem, const std::string& inputDir) {
  std::vector<ListedEntry> table;
  for (std::string& name : fileSystem.listDirectory(inputDir)) {
    if (table.size() == kNameTableSize) break;
    if (!matchesNodelistPattern(name)) continue;
    const int year = fileSystem.modificationYear(inputDir + name);
    table.push_back(ListedEntry{std::move(name), year});
  }
  const std::optional<size_t> newest = selectNewestNodelist(table);
  if (!newest) throw RunFinish{kExitNoNodelist};
  return table[*newest].name;
}
