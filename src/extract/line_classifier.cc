// SPDX-License-Identifier: MIT
#include "extract/line_classifier.h"

#include <algorithm>

namespace {

constexpr std::string_view kSeparatorLine = ";";

void increment(std::uint16_t& counter) { counter = static_cast<std::uint16_t>(counter + 1); }

void writeCounted(OutputFile& output, std::string_view line, std::uint16_t& counter) {
  writeLine(output, line);
  increment(counter);
}

// The number text of a line that opens a part: after the keyword up to the next comma,
// empty without one.
std::string_view numberText(std::string_view line, std::string_view keyword) {
  const std::string_view rest = line.substr(std::min(keyword.size(), line.size()));
  const size_t comma = rest.find(',');
  return comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
}

// Zone, Region and Host lines open a part of the nodelist: a separator goes before them,
// and with -U the part is reported. True when the line starts with the keyword.
bool writeOpening(Extraction& extraction, std::string_view line, std::string_view keyword,
                  OpenedPart part) {
  if (!line.starts_with(keyword)) return false;
  OutputFile& output = extraction.files.output;
  writeLine(output, kSeparatorLine);
  writeLine(output, line);
  if (extraction.settings.displayProgress && extraction.reportOpening) {
    extraction.reportOpening(part, numberText(line, keyword));
  }
  return true;
}

}  // namespace

PlainLines plainLines(const RunSettings& settings) {
  PlainLines plain;
  const auto add = [&plain](std::string_view start, std::uint16_t NodeCounters::*counter) {
    plain.kinds.starts[plain.kinds.count] = start;
    plain.counters[plain.kinds.count++] = counter;
  };
  add("Hub", &NodeCounters::hubs);
  if (!settings.removePvt) add("Pvt,", &NodeCounters::privates);
  if (!settings.removeDown) add("Down,", &NodeCounters::down);
  if (!settings.removeHold) add("Hold,", &NodeCounters::hold);
  return plain;
}

void writeNodeRun(Extraction& extraction, const NodeRun& run, const PlainLines& plain) {
  writeLines(extraction.files.output, run.bytes);
  NodeCounters& counters = extraction.counters;
  counters.nodes = static_cast<std::uint16_t>(counters.nodes + run.nodes);
  for (size_t i = 0; i < plain.kinds.count; ++i) {
    std::uint16_t& counter = counters.*plain.counters[i];
    counter = static_cast<std::uint16_t>(counter + run.ofKind[i]);
  }
}

void classifyLine(Extraction& extraction, std::string_view line) {
  if (line.empty()) return;
  const RunSettings& settings = extraction.settings;
  NodeCounters& counters = extraction.counters;
  OutputFile& output = extraction.files.output;
  // No keyword is a prefix of another, so the first byte picks the one test that can hold.
  switch (line[0]) {
    case 'H':
      if (line.starts_with("Hold,")) {
        if (!settings.removeHold) writeCounted(output, line, counters.hold);
      } else if (line.starts_with("Hub")) {
        writeCounted(output, line, counters.hubs);
      } else if (writeOpening(extraction, line, "Host,", OpenedPart::net)) {
        increment(counters.hosts);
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
      if (writeOpening(extraction, line, "Region,", OpenedPart::region))
        increment(counters.regions);
      break;
    case 'Z': writeOpening(extraction, line, "Zone,", OpenedPart::zone); break;
    default: break;
  }
}
