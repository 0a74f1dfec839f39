#include "extract/line_classifier.h"

#include "console/console.h"
#include "run/run_state.h"

namespace {

constexpr std::string_view kSeparatorLine = ";";

void increment(std::uint16_t& counter) { counter = static_cast<std::uint16_t>(counter + 1); }

void writeCounted(RunState& state, std::uint16_t& counter) {
  writeLine(state, state.files.output, state.currentLine);
  increment(counter);
}

// Zone, Region and Host lines open a part of the nodelist: a separator goes before them.
void writeOpening(RunState& state) {
  writeLine(state, state.files.output, kSeparatorLine);
  writeLine(state, state.files.output, state.currentLine);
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

void classifyNodeRun(RunState& state, std::string_view lines, unsigned count) {
  writeLines(state, state.files.output, lines);
  state.counters.nodes = static_cast<std::uint16_t>(state.counters.nodes + count);
}

void classifyLine(RunState& state) {
  const std::string_view line = state.currentLine;
  if (line.empty()) return;
  const RunSettings& settings = state.settings;
  NodeCounters& counters = state.counters;
  int progressRow = 0;
  // No keyword is a prefix of another, so the first byte picks the one test that can hold.
  switch (line[0]) {
    case 'H':
      if (line.starts_with("Hold,")) {
        if (!settings.removeHold) writeCounted(state, counters.hold);
      } else if (line.starts_with("Hub")) {
        writeCounted(state, counters.hubs);
      } else if (line.starts_with("Host,")) {
        writeOpening(state);
        increment(counters.hosts);
        progressRow = kHostProgressRow;
      }
      break;
    case 'D':
      if (line.starts_with("Down,") && !settings.removeDown) writeCounted(state, counters.down);
      break;
    case 'P':
      if (line.starts_with("Pvt,") && !settings.removePvt) writeCounted(state, counters.privates);
      break;
    case ';':
      if ((line.starts_with(";A") || line.starts_with(";S")) && settings.writeComments) {
        writeLine(state, state.files.comments, line);
      }
      break;
    case ',': writeCounted(state, counters.nodes); break;
    case 'R':
      if (line.starts_with("Region,")) {
        writeOpening(state);
        increment(counters.regions);
        progressRow = kRegionProgressRow;
      }
      break;
    case 'Z':
      if (line.starts_with("Zone,")) {
        writeOpening(state);
        progressRow = kZoneProgressRow;
      }
      break;
    default: break;
  }
  if (progressRow != 0 && settings.displayProgress) {
    showProgressValue(state.console, line, progressRow);
  }
}
