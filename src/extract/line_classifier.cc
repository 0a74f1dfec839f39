// SPDX-License-Identifier: MIT
#include "extract/line_classifier.h"

#include <algorithm>

#include "console/console.h"

namespace {

constexpr std::string_view kSeparatorLine = ";";

void increment(std::uint16_t& counter) { counter = static_cast<std::uint16_t>(counter + 1); }

void writeCounted(OutputFile& output, std::string_view line, std::uint16_t& counter) {
  writeLine(output, line);
  increment(counter);
}

// Zone, Region and Host lines open a part of the nodelist: a separator goes before them.
void writeOpening(OutputFile& output, std::string_view line) {
  writeLine(output, kSeparatorLine);
  writeLine(output, line);
}

}  // namespace

void showProgressValue(Console& console, std::string_view line, int row) {
  moveCursor(console, kProgressColumn, row);
  if (row != kZoneProgressRow) clearToEndOfLine(console);
  const size_t keywordLength = row == kRegionProgressRow ? 7 : 5;  // "Region," or "Host,"
  const std::string_view rest = line.substr(std::min(keywordLength, line.size()));
  const size_t comma = rest.find(',');
  const std::string_view value =
      comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
  consoleWrite(console, value.substr(0, 5));
}

void classifyNodeRun(Extraction& extraction, std::string_view lines, unsigned count) {
  writeLines(extraction.files.output, lines);
  NodeCounters& counters = extraction.counters;
  counters.nodes = static_cast<std::uint16_t>(counters.nodes + count);
}

void classifyLine(Extraction& extraction, std::string_view line) {
  if (line.empty()) return;
  const RunSettings& settings = extraction.settings;
  NodeCounters& counters = extraction.counters;
  OutputFile& output = extraction.files.output;
  int progressRow = 0;
  // No keyword is a prefix of another, so the first byte picks the one test that can hold.
  switch (line[0]) {
    case 'H':
      if (line.starts_with("Hold,")) {
        if (!settings.removeHold) writeCounted(output, line, counters.hold);
      } else if (line.starts_with("Hub")) {
        writeCounted(output, line, counters.hubs);
      } else if (line.starts_with("Host,")) {
        writeOpening(output, line);
        increment(counters.hosts);
        progressRow = kHostProgressRow;
      }
      break;
    case 'D':
      if (line.starts_with("Down,") && !settings.removeDown)
        writeCounted(output, line, counters.down);
      break;
    case 'P':
      if (line.starts_with("Pvt,") && !settings.removePvt)
        writeCounted(output, line, counters.privates);
      break;
    case ';':
      if ((line.starts_with(";A") || line.starts_with(";S")) && settings.writeComments) {
        writeLine(extraction.files.comments, line);
      }
      break;
    case ',': writeCounted(output, line, counters.nodes); break;
    case 'R':
      if (line.starts_with("Region,")) {
        writeOpening(output, line);
        increment(counters.regions);
        progressRow = kRegionProgressRow;
      }
      break;
    case 'Z':
      if (line.starts_with("Zone,")) {
        writeOpening(output, line);
        progressRow = kZoneProgressRow;
      }
      break;
    default: break;
  }
  if (progressRow != 0 && settings.displayProgress) {
    showProgressValue(extraction.console, line, progressRow);
  }
}
