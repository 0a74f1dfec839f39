// SPDX-License-Identifier: MIT
#include "extract/section_scanners.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "files/line_reader.h"

namespace {

using Terminators = std::initializer_list<std::string_view>;

// The zone search runs through the whole input; a region is looked for only inside its
// zone, a net only inside its region.
constexpr std::string_view kRegionSearchBounds[] = {"Zone,"};
constexpr std::string_view kNetSearchBounds[] = {"Region,", "Zone,"};

// Most lines differ from a key in their first byte; testing it first keeps the library's
// compare out of the loop that every line of the input goes through.
bool startsWith(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && (prefix.empty() || line[0] == prefix[0]) &&
         std::memcmp(line.data(), prefix.data(), prefix.size()) == 0;
}

template <typename Texts>
bool startsWithAny(std::string_view line, const Texts& prefixes) {
  for (const std::string_view prefix : prefixes) {
    if (startsWith(line, prefix)) return true;
  }
  return false;
}

// The shared procedure: search for the key, then classify up to a terminator. A section
// that runs to the end of the input is complete; a search that gets there is not, and the
// result is false.
bool scanSection(Extraction& extraction, const std::string& key, Prefixes searchBounds,
                 Terminators terminators, bool suppressed, bool& done) {
  LineReader& input = extraction.files.input;
  const PlainLines plain = plainLines(extraction.settings);
  if (!startsWith(input.currentLine, key) && (startsWithAny(input.currentLine, searchBounds) ||
                                              !readUntilLineStartsWith(input, key, searchBounds))) {
    return false;
  }
  for (;;) {
    if (!suppressed) classifyLine(extraction, input.currentLine);
    // Node lines and the plain lines are never terminators and are written as they stand:
    // a run of them at once is the same as one by one.
    const NodeRun run = readNodeRun(input, plain.kinds);
    if (!suppressed && run.lines > 0) writeNodeRun(extraction, run, plain);
    if (atEndOfInput(input)) break;
    readNextLine(input);
    if (startsWithAny(input.currentLine, terminators)) break;
  }
  done = true;
  return true;
}

bool scanZone(Extraction& extraction, ScannerFlags& done, Terminators terminators) {
  const RunSettings& settings = extraction.settings;
  return scanSection(extraction, "Zone," + settings.zoneText, {}, terminators,
                     settings.suppressZone, done.zoneDone);
}

bool scanRegion(Extraction& extraction, ScannerFlags& done, Terminators terminators) {
  const RunSettings& settings = extraction.settings;
  return scanSection(extraction, "Region," + settings.regionText, kRegionSearchBounds, terminators,
                     settings.suppressRegion, done.regionDone);
}

bool scanNet(Extraction& extraction, ScannerFlags& done) {
  return scanSection(extraction, "Host," + extraction.settings.netText, kNetSearchBounds,
                     {"Host,", "Region,", "Zone,"}, false, done.netDone);
}

}  // namespace

bool extractSelection(Extraction& extraction, ScannerFlags& done) {
  switch (extraction.settings.selectionLevel) {
    case kZoneLevel: return scanZone(extraction, done, {"Zone,"});
    case kRegionLevel:
      return scanZone(extraction, done, {"Region,", "Zone,"}) &&
             scanRegion(extraction, done, {"Region,", "Zone,"});
    case kNetLevel:
      return scanZone(extraction, done, {"Region,", "Zone,"}) &&
             scanRegion(extraction, done, {"Host,", "Region,", "Zone,"}) &&
             scanNet(extraction, done);
    default: return true;
  }
}
