// SPDX-License-Identifier: MIT
// Second opinions that the tests hold the fast code to, written from the rules alone: the
// CRC-16 one bit at a time, the reading rule byte by byte, and a screen row as text.
#pragma once

#include <algorithm>
#include <cstdint>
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
