// SPDX-License-Identifier: MIT
// Second opinions that the tests hold the fast code to, written from the rules alone: the
// CRC-16 one bit at a time, the reading rule byte by byte, a screen row as text, and the
// choice of the newest list.
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

// The CRC-16 of the nodelist header (polynomial 0x1021, no reflection, no final xor), one
// bit at a time: the definition.
inline std::uint16_t updateCrc16BitByBit(std::uint16_t crc, std::string_view bytes) {
  for (const char byte : bytes) {
    crc = static_cast<std::uint16_t>(crc ^ (static_cast<unsigned char>(byte) << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

// A line of the input as the reading rule gives it: whole, and whether a line end ended it.
struct ReferenceLine {
  std::string_view text;
  bool ended = false;
};

// The reading rule: the data ends at a Ctrl-Z or its physical end; a CR or an LF ends a
// line, and a CR takes one LF directly after it along. Empty data is one empty line.
inline std::vector<ReferenceLine> referenceLines(std::string_view data) {
  std::vector<ReferenceLine> lines;
  lines.reserve(data.size() / 16);
  size_t at = 0;
  const size_t end = std::min(data.find('\x1a'), data.size());
  do {
    const size_t start = at;
    while (at < end && data[at] != '\r' && data[at] != '\n') ++at;
    ReferenceLine line{data.substr(start, at - start), at < end};
    if (at < end) {
      const bool carriageReturn = data[at++] == '\r';
      if (carriageReturn && at < end && data[at] == '\n') ++at;
    }
    lines.push_back(line);
  } while (at < end);
  return lines;
}

// The body as --check-crc counts it: each line, and CR LF for each line end of any kind.
inline std::string bodyAsCounted(std::string_view body) {
  std::string counted;
  for (const ReferenceLine& line : referenceLines(body)) {
    counted += line.text;
    if (line.ended) counted += "\r\n";
  }
  return counted;
}

// One row's cells as a text, trailing blanks included.
inline std::string rowText(const Screen& screen, int row) {
  const auto* start = screen.cells.data() + cellIndex(screen, 1, row);
  return std::string(start, start + screen.columns);
}

// An entry of an input directory as the newest-list rule sees it.
struct ReferenceEntry {
  enum class Kind { regular, other, danglingLink };
  std::string name;
  Kind kind = Kind::regular;
  int stampYear = 2026;
  std::string firstLine;
};

// What the newest-list rule chooses: the name, "fault" where a candidate's open must
// fail, nothing where there is no candidate.
// The rule from its words: candidates are the entries named BASE.d, BASE.dd or BASE.ddd
// (decimal, any case) that are no directory, FIFO or device; one alone is taken; else each
// is ranked by the year of the "Month D, YYYY" before the first " -- Day number" of its
// first line (a real date, 1980 to 2107), else its time stamp's, then by its day, then
// by the listing order.
inline std::optional<std::string> referenceNewestList(const std::vector<ReferenceEntry>& entries,
                                                      const std::string& base) {
  const std::regex listName(base + R"(\.(\d{1,3}))", std::regex::icase);
  const std::regex date(
      R"((^|[^A-Za-z])(January|February|March|April|May|June|July|August|September|October|)"
      R"(November|December) (\d{1,2}), (\d{4})$)",
      std::regex::icase);
  std::vector<const ReferenceEntry*> candidates;
  std::vector<int> days;
  for (const ReferenceEntry& entry : entries) {
    std::smatch match;
    if (!std::regex_match(entry.name, match, listName)) continue;
    if (entry.kind == ReferenceEntry::Kind::other) continue;
    candidates.push_back(&entry);
    days.push_back(std::stoi(match[1].str()));
  }
  if (candidates.empty()) return std::nullopt;
  if (candidates.size() == 1) return candidates.front()->name;
  std::optional<std::string> newest;
  int newestYear = 0;
  int newestDay = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const ReferenceEntry& entry = *candidates[i];
    if (entry.kind == ReferenceEntry::Kind::danglingLink) return "fault";
    std::string lower = entry.firstLine.substr(0, 4096);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    int year = entry.stampYear;
    const size_t marker = lower.find(" -- day number");
    std::smatch match;
    const std::string before = entry.firstLine.substr(0, marker);
    if (marker != std::string::npos && std::regex_search(before, match, date)) {
      static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
      std::string month = match[2].str().substr(0, 3);
      std::transform(month.begin(), month.end(), month.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      const unsigned number =
          static_cast<unsigned>(std::find_if(std::begin(kMonths), std::end(kMonths),
                                             [&](const char* m) { return month == m; }) -
                                std::begin(kMonths) + 1);
      const int written = std::stoi(match[4].str());
      const std::chrono::year_month_day day{
          std::chrono::year{written}, std::chrono::month{number},
          std::chrono::day{static_cast<unsigned>(std::stoi(match[3].str()))}};
      if (day.ok() && written >= 1980 && written <= 2107) year = written;
    }
    if (!newest || year > newestYear || (year == newestYear && days[i] > newestDay)) {
      newest = entry.name;
      newestYear = year;
      newestDay = days[i];
    }
  }
  return newest;
}
