// SPDX-License-Identifier: MIT
// Tells each line of a nodelist its kind and reads its number field: the facts about a line
// that every receiver of the cut works from, found once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/line_reader.h"
#include "records/run_settings.h"

// A line's kind by its start: "Zone,", "Region,", "Host,", "Hub", "Pvt,", "Hold,", "Down,",
// "," (a node), ";A" or ";S" (a comment the comments file takes), another ";" line, or
// anything else (an empty line, a word in another case).
enum class LineKind : std::uint8_t {
  zone,
  region,
  host,
  hub,
  pvt,
  hold,
  down,
  node,
  listedComment,
  otherComment,
  other,
};
constexpr size_t kLineKinds = 11;

// The kind of a line; no keyword is a prefix of another.
LineKind lineKind(std::string_view line);

// True for the kinds that open a part of the nodelist: Zone, Region and Host.
constexpr bool opensPart(LineKind kind) {
  return kind == LineKind::zone || kind == LineKind::region || kind == LineKind::host;
}

// True for the kinds that carry an address: those that open a part, hubs and nodes.
constexpr bool hasAddress(LineKind kind) { return kind <= LineKind::node; }

// True when -H, -D or -P takes the kind out of the cut.
bool removedByFilter(const RunSettings& settings, LineKind kind);

// A number field's value where it holds none: empty, or not all digits.
constexpr std::int32_t kNoNumber = -1;

// The field after a line's first comma, up to the next comma or the end of the line.
struct NumberField {
  std::string_view text;
  bool commaAfter = false;  // a comma ends it
  std::int32_t value = kNoNumber;
};
NumberField numberField(std::string_view line);

// The value of a number field's text: kNoNumber unless it is one to nine digits.
std::int32_t numberValue(std::string_view digits);

// The lines, beside node lines, that the cut writes as they stand: a run of them may be
// handed on in one piece. A filter (-H, -D, -P) takes its kind out.
struct PlainLines {
  RunKinds kinds;
  LineKind kind[kRunKindsMax] = {};  // the kind of each
};
PlainLines plainLines(const RunSettings& settings);
