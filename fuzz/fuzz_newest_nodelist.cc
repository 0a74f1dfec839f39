// SPDX-License-Identifier: MIT
// The choice of the newest nodelist over arbitrary listings (entries separated by LF, the
// first byte of each its year). What must hold of the choice: it is a candidate (its
// extension parses), no candidate has a later year, or the same year and a higher day
// number, and no candidate listed before it is equal to it in both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "discover/newest_nodelist.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::optional<std::uint16_t> dayNumber(const std::string& name) {
  return name.size() < 9 ? std::nullopt : parseDayNumber(std::string_view(name).substr(9, 3));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<ListedEntry> table;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view entry = text.substr(start, end - start);
    if (!entry.empty()) {
      table.push_back(ListedEntry{std::string(entry.substr(1)),
                                  1980 + static_cast<unsigned char>(entry[0]) % 128});
    }
    start = end + 1;
  }
  const std::optional<size_t> chosen = selectNewestNodelist(table);
  bool anyCandidate = false;
  for (const ListedEntry& entry : table) anyCandidate = anyCandidate || dayNumber(entry.name);
  require(chosen.has_value() == anyCandidate);
  if (!chosen) return 0;
  require(*chosen < table.size());
  const ListedEntry& choice = table[*chosen];
  const std::optional<std::uint16_t> day = dayNumber(choice.name);
  require(day.has_value());
  for (size_t i = 0; i < table.size(); ++i) {
    const std::optional<std::uint16_t> other = dayNumber(table[i].name);
    if (!other) continue;
    require(table[i].year <= choice.year);
    if (table[i].year == choice.year) {
      require(*other <= *day);
      if (*other == *day) require(i >= *chosen);
    }
  }
  return 0;
}
