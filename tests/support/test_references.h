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
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const auto digits = [](std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  std::vector<const ReferenceEntry*> candidates;
  std::vector<int> days;
  for (const ReferenceEntry& entry : entries) {
    const std::string name = lower(entry.name);
    const std::string prefix = lower(base) + ".";
    const std::string extension = name.substr(std::min(prefix.size(), name.size()));
    if (!name.starts_with(prefix) || extension.size() > 3 || !digits(extension)) continue;
    if (entry.kind == ReferenceEntry::Kind::other) continue;
    candidates.push_back(&entry);
    days.push_back(std::stoi(extension));
  }
  if (candidates.empty()) return std::nullopt;
  if (candidates.size() == 1) return candidates.front()->name;
  static const char* const kMonths[] = {"january",   "february", "march",    "april",
                                        "may",       "june",     "july",     "august",
                                        "september", "october",  "november", "december"};
  std::optional<std::string> newest;
  int newestYear = 0;
  int newestDay = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const ReferenceEntry& entry = *candidates[i];
    if (entry.kind == ReferenceEntry::Kind::danglingLink) return "fault";
    const std::string line = lower(entry.firstLine.substr(0, 4096));
    int year = entry.stampYear;
    // The three words before the marker, split at single blanks: "<month>", "<D>,", "<YYYY>".
    const size_t marker = line.find(" -- day number");
    std::vector<std::string> words;
    for (size_t end = marker; end != std::string::npos && end > 0 && words.size() < 3;) {
      const size_t blank = line.rfind(' ', end - 1);
      const size_t start = blank == std::string::npos ? 0 : blank + 1;
      words.insert(words.begin(), line.substr(start, end - start));
      end = blank == std::string::npos ? std::string::npos : blank;
    }
    if (words.size() == 3 && digits(words[2]) && words[2].size() == 4 && words[1].ends_with(',') &&
        digits(words[1].substr(0, words[1].size() - 1)) && words[1].size() <= 3) {
      std::string month = words[0];
      const size_t letters = month.find_last_not_of("abcdefghijklmnopqrstuvwxyz");
      if (letters != std::string::npos) month = month.substr(letters + 1);
      const auto known = std::find(std::begin(kMonths), std::end(kMonths), month);
      const int written = std::stoi(words[2]);
      const std::chrono::year_month_day date{
          std::chrono::year{written},
          std::chrono::month{static_cast<unsigned>(known - std::begin(kMonths) + 1)},
          std::chrono::day{static_cast<unsigned>(std::stoi(words[1]))}};
      if (known != std::end(kMonths) && date.ok() && written >= 1980 && written <= 2107) {
        year = written;
      }
    }
    if (!newest || year > newestYear || (year == newestYear && days[i] > newestDay)) {
      newest = entry.name;
      newestYear = year;
      newestDay = days[i];
    }
  }
  return newest;
}

// What the scanners hand on, line by line from the reading rule's lines: each line of the
// selection (cut to what the reader keeps of it) and whether +Z or +R leaves it out.
struct ReferenceCut {
  std::vector<std::pair<std::string, bool>> lines;
  bool complete = false;
};

// The scanners' rules from their words. The header is the first line looked at. A level
// of 4 selects the zone, 6 its region, 7 that region's net; any other nothing. A part's key
// is its keyword, its number and a comma (a number that ends with one is taken as it
// stands), and a line that is the key without that comma opens it too; the search for a
// part starts at the line the part above ended at and gives up at a line that opens a part
// above it (the zone's search nowhere); a part runs to the next line that opens a part at
// its level or above, or to the input's end; the parts above the deepest selected run to
// the next part below them instead (their heads).
inline ReferenceCut referenceCut(std::string_view data, int level, const std::string& zone,
                                 const std::string& region, const std::string& net,
                                 bool suppressZone, bool suppressRegion) {
  std::vector<std::string> lines;
  for (const ReferenceLine& line : referenceLines(data)) {
    lines.emplace_back(line.text.substr(0, 4096));
  }
  using Keywords = std::vector<std::string_view>;
  const auto startsWithAny = [](const std::string& line, const Keywords& keywords) {
    return std::any_of(keywords.begin(), keywords.end(),
                       [&line](std::string_view keyword) { return line.starts_with(keyword); });
  };
  struct Part {
    std::string keyword, number;
    bool suppressed;
    Keywords bounds, ends;
  };
  std::vector<Part> parts;
  if (level == 4) parts = {{"Zone,", zone, suppressZone, {}, {"Zone,"}}};
  if (level == 6) {
    parts = {{"Zone,", zone, suppressZone, {}, {"Region,", "Zone,"}},
             {"Region,", region, suppressRegion, {"Zone,"}, {"Region,", "Zone,"}}};
  }
  if (level == 7) {
    parts = {{"Zone,", zone, suppressZone, {}, {"Region,", "Zone,"}},
             {"Region,", region, suppressRegion, {"Zone,"}, {"Host,", "Region,", "Zone,"}},
             {"Host,", net, false, {"Region,", "Zone,"}, {"Host,", "Region,", "Zone,"}}};
  }
  ReferenceCut cut;
  size_t at = 0;
  for (const Part& part : parts) {
    std::string key = part.keyword + part.number;
    if (!key.ends_with(',')) key += ',';
    const std::string whole = key.substr(0, key.size() - 1);
    const auto opens = [&](const std::string& line) {
      return line.starts_with(key) || (whole.size() > part.keyword.size() && line == whole);
    };
    if (!opens(lines[at])) {
      if (startsWithAny(lines[at], part.bounds)) return cut;
      do {
        if (++at == lines.size()) return cut;
        if (startsWithAny(lines[at], part.bounds) && !opens(lines[at])) return cut;
      } while (!opens(lines[at]));
    }
    do {
      cut.lines.emplace_back(lines[at], part.suppressed);
    } while (++at < lines.size() && !startsWithAny(lines[at], part.ends));
    if (at == lines.size()) --at;  // the last line stays the one the next part looks at
  }
  cut.complete = true;
  return cut;
}
