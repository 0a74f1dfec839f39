#include "extract/section_scanners.h"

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

bool startsWithAny(std::string_view line, Terminators terminators) {
  for (const std::string_view terminator : terminators) {
    if (line.starts_with(terminator)) return true;
  }
  return false;
}

// The shared procedure: search for the key, then classify up to a terminator. A section
// that runs to the end of the input is complete; a search that gets there is not.
void scanSection(RunState& state, const std::string& key, Terminators terminators, bool suppressed,
                 bool& done) {
  while (!state.currentLine.starts_with(key)) {
    if (atEndOfInput(state)) finishRun(state, kExitPrematureEnd);
    readNextLine(state);
  }
  for (;;) {
    if (!suppressed) classifyLine(state);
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
