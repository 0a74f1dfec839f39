// SPDX-License-Identifier: MIT
#include "extract/section_scanners.h"

#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "files/line_reader.h"

namespace {

// A part ends where a line opens a part at its own level or above it.
constexpr std::string_view kZoneOrAbove[] = {"Zone,"};
constexpr std::string_view kRegionOrAbove[] = {"Region,", "Zone,"};
constexpr std::string_view kNetOrAbove[] = {"Host,", "Region,", "Zone,"};

// A part of the nodelist that a scanner looks for: the line that opens it, the number the
// run selects, its +Z or +R (none for a net) and its done flag.
struct Part {
  std::string_view keyword;
  std::string RunSettings::*number;
  bool RunSettings::*suppressed;
  bool ScannerFlags::*done;
};
constexpr Part kZone{"Zone,", &RunSettings::zoneText, &RunSettings::suppressZone,
                     &ScannerFlags::zoneDone};
constexpr Part kRegion{"Region,", &RunSettings::regionText, &RunSettings::suppressRegion,
                       &ScannerFlags::regionDone};
constexpr Part kNet{"Host,", &RunSettings::netText, nullptr, &ScannerFlags::netDone};

// A section of a selection: its part, where the search for it gives up (a region is looked
// for only inside its zone, a net only inside its region) and the lines that end it. Above
// the deepest part selected, a section is its part's head, which ends at the next part down.
struct Section {
  const Part& part;
  Prefixes searchBounds;
  Prefixes terminators;
};
constexpr Section kZoneSelection[] = {{kZone, {}, kZoneOrAbove}};
constexpr Section kRegionSelection[] = {{kZone, {}, kRegionOrAbove},
                                        {kRegion, kZoneOrAbove, kRegionOrAbove}};
constexpr Section kNetSelection[] = {{kZone, {}, kRegionOrAbove},
                                     {kRegion, kZoneOrAbove, kNetOrAbove},
                                     {kNet, kRegionOrAbove, kNetOrAbove}};

struct Level {
  SelectionLevel level;
  std::span<const Section> sections;
};
constexpr Level kLevels[] = {
    {kZoneLevel, kZoneSelection}, {kRegionLevel, kRegionSelection}, {kNetLevel, kNetSelection}};

// Most lines differ from a key in their first byte; testing it first keeps the library's
// compare out of the loop that every line of the input goes through.
bool startsWith(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && (prefix.empty() || line[0] == prefix[0]) &&
         std::memcmp(line.data(), prefix.data(), prefix.size()) == 0;
}

bool startsWithAny(std::string_view line, Prefixes prefixes) {
  for (const std::string_view prefix : prefixes) {
    if (startsWith(line, prefix)) return true;
  }
  return false;
}

// A selection number is exact: the key is the keyword, the number and the comma after it
// (a text that ends with a comma already is taken as written), so that 24 is not 240.
struct Key {
  std::string key;
  // The key without its comma, which a line that ends right after its number is; empty
  // where no number is selected, since a bare keyword opens nothing.
  std::string_view wholeLine;
};

Key keyOf(const Part& part, const RunSettings& settings) {
  Key key{std::string(part.keyword) + settings.*part.number, {}};
  if (!key.key.ends_with(',')) key.key += ',';
  if (key.key.size() > part.keyword.size() + 1) {
    key.wholeLine = std::string_view(key.key).substr(0, key.key.size() - 1);
  }
  return key;
}

bool opensPart(std::string_view line, const Key& key) {
  return startsWith(line, key.key) || (!key.wholeLine.empty() && line == key.wholeLine);
}

// Reads on to the line that opens the part: the search finds each line that starts with
// the key's number and lets through those that go on with more digits. False where a bound
// or the end of the input comes first.
bool readUntilKeyLine(LineReader& input, const Key& key, Prefixes bounds) {
  const std::string_view searched = key.wholeLine.empty() ? key.key : key.wholeLine;
  while (readUntilLineStartsWith(input, searched, bounds)) {
    if (opensPart(input.currentLine, key)) return true;
  }
  return false;
}

// The shared procedure: search for the key, then hand on lines up to a terminator. A
// section that runs to the end of the input is complete; a search that gets there is not,
// and the result is false.
bool scanSection(LineReader& input, const RunSettings& settings, const Section& section,
                 CutSink& sink, ScannerFlags& done) {
  const Part& part = section.part;
  const Key key = keyOf(part, settings);
  const bool suppressed = part.suppressed != nullptr && settings.*part.suppressed;
  if (!opensPart(input.currentLine, key) &&
      (startsWithAny(input.currentLine, section.searchBounds) ||
       !readUntilKeyLine(input, key, section.searchBounds))) {
    return false;
  }
  for (;;) {
    handLine(sink, input.currentLine, suppressed);
    // Node lines and the plain lines are never terminators: a run of them at once is the
    // same as one by one.
    const NodeRun run = readNodeRun(input, sink.plain.kinds);
    if (run.lines > 0) handNodeRun(sink, run, suppressed);
    if (atEndOfInput(input)) break;
    readNextLine(input);
    if (startsWithAny(input.currentLine, section.terminators)) break;
  }
  done.*part.done = true;
  return true;
}

bool scanLevel(LineReader& input, const RunSettings& settings, CutSink& sink, ScannerFlags& done) {
  for (const Level& level : kLevels) {
    if (level.level != settings.selectionLevel) continue;
    for (const Section& section : level.sections) {
      if (!scanSection(input, settings, section, sink, done)) return false;
    }
  }
  return true;
}

}  // namespace

bool extractSelection(LineReader& input, const RunSettings& settings, CutSink& sink,
                      ScannerFlags& done) {
  const bool complete = scanLevel(input, settings, sink, done);
  finishCut(sink, complete);
  return complete;
}
