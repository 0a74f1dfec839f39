// The choice of the newest nodelist over arbitrary listings (entries separated by LF, the
// first byte of each its year): the result is one of the first 64 entries, its extension
// parses, and its day number is the highest or the lowest of those candidates.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "discover/newest_nodelist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<ListedEntry> table;
  std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(start, end - start);
    if (!entry.empty()) {
      table.push_back(
          ListedEntry{entry.substr(1), 1980 + static_cast<unsigned char>(entry[0]) % 128});
    }
    start = end + 1;
  }
  std::optional<std::uint16_t> highest;
  std::optional<std::uint16_t> lowest;
  for (size_t i = 0; i < table.size() && i < kNameTableSize; ++i) {
    const std::string& name = table[i].name;
    const auto day = parseDayNumber(name.size() < 9 ? std::string() : name.substr(9, 3));
    if (!day) continue;
    if (!highest || *day > *highest) highest = day;
    if (!lowest || *day < *lowest) lowest = day;
  }
  const std::optional<size_t> chosen = selectNewestNodelist(table);
  if (chosen.has_value() != highest.has_value()) std::abort();
  if (!chosen) return 0;
  if (*chosen >= kNameTableSize || *chosen >= table.size()) std::abort();
  const std::string& name = table[*chosen].name;
  const auto day = parseDayNumber(name.substr(9, 3));
  if (!day || (*day != *highest && *day != *lowest)) std::abort();
  (void)matchesNodelistPattern(name);
  return 0;
}
