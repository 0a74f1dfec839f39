// SPDX-License-Identifier: MIT
#include "run/extract_nodelist.h"

#include "console/screens.h"
#include "extract/section_scanners.h"
#include "run/run_state.h"

RunOutcome extractNodelist(RunState& state) {
  const RunSettings& settings = state.settings;
  Console& console = state.console;
  openNodelistFiles(state.files, settings, state.nodelist, state.fileSystem, state.runFiles,
                    [&console] { presentConsole(console); });
  if (settings.displayProgress) showProgressLabels(console);
  copyHeaderLine(state.files, settings);
  Extraction extraction{settings, state.files, state.counters,
                        [&console](OpenedPart part, std::string_view number) {
                          showProgressValue(console, part, number);
                        }};
  if (!extractSelection(extraction, state.done)) return {EndedBy::prematureEnd, {}};
  if (settings.displayStatistics) showStatistics(console, state.counters);
  return {EndedBy::extraction, {}};
}
