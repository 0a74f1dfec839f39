#include "extract/section_scanners.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "extract/line_classifier.h"
#include "extract/nodelist_files.h"
#include "run/exit_codes.h"
#include "run/finish_run.h"
#include "run/run_state.h"

namespace {

using Terminators = std::initializer_list<std::string_view>;

// Most lines differ from a key in their first byte; testing it first keeps the library's
// compare out of the loop that every line of the input goes through.
bool startsWith(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && (prefix.empty() || line[0] == prefix[0]) &&
         std::memcmp(line.data(), prefix.data(), prefix.size()) == 0;
}

bool startsWithAny(std::string_view line, Terminators terminators) {
  for (const std::string_view terminator : terminators) {
    if (startsWith(line, terminator)) return true;
  }
  return false;
}

// The shared procedure: search for the key, then classify up to a terminator. A section
// that runs to the end of the input is complete; a search that gets there is not.
void scanSection(RunState& state, const std::string& key, Terminators terminators, bool suppressed,
                 bool& done) {
  if (!startsWith(state.currentLine, key) && !readUntilLineStartsWith(state, key)) {
    finishRun(state, kExitPrematureEnd);
  }
  for (;;) {
    if (!suppressed) classifyLine(state);
    // Node lines are never terminators and are written as they stand: a run of them at
    // once is the same as one by one.
    const NodeRun nodes = readNodeRun(state);
    if (!suppressed && nodes.lines > 0) classifyNodeRun(state, nodes.bytes, nodes.lines);
    if (atEndOfInput(state)) break;
    readNextLine(state);
    if (startsWithAny(state.currentLine, terminators)) break;
  }
  done = true;
}

void scanZone(RunState& state, Terminators terminators) {
  scanSection(state, "Zone," + state.settings.zoneText, terminators, state.settings.suppressZone,
              state.zoneDone);
}

void scanRegion(RunState& state, Terminators terminators) {
  scanSection(state, "Region," + state.settings.regionText, terminators,
              state.settings.suppressRegion, state.regionDone);
}

void scanNet(RunState& state) {
  scanSection(state, "Host," + state.settings.netText, {"Host,", "Region,", "Zone,"}, false,
              state.netDone);
}

}  // namespace

void extractSelection(RunState& state) {
  switch (state.settings.selectionLevel) {
    case 4: scanZone(state, {"Zone,"}); break;
    case 6:
      scanZone(state, {"Region,", "Zone,"});
      scanRegion(state, {"Region,", "Zone,"});
      break;
    case 7:
      scanZone(state, {"Region,", "Zone,"});
      scanRegion(state, {"Host,", "Region,", "Zone,"});
      scanNet(state);
      break;
    default: break;
  }
}
