// SPDX-License-Identifier: MIT
#include "run/extract_nodelist.h"

#include <vector>

#include "console/screens.h"
#include "discover/newest_nodelist.h"
#include "exports/node_exports.h"
#include "extract/cut_receivers.h"
#include "extract/section_scanners.h"
#include "run/run_state.h"

namespace {

// -U: the parts that the cut opens, on the progress panel.
CutReceiver progressPanel(RunState& state) {
  return progressReceiver([&console = state.console](OpenedPart part, std::string_view number) {
    showProgressValue(console, part, number);
  });
}

// -S: the counts, once every section was found.
CutReceiver statisticsPanel(RunState& state) {
  CutReceiver receiver;
  receiver.finish = [&state](bool complete) {
    if (complete) showStatistics(state.console, state.counters);
  };
  return receiver;
}

// The receivers of the cut, each with what puts it on: a new output is a row.
struct ReceiverRow {
  bool (*wanted)(const RunSettings& settings);
  CutReceiver (*make)(RunState& state);
};
constexpr ReceiverRow kReceivers[] = {
    {[](const RunSettings&) { return true; },
     [](RunState& state) { return extractReceiver(state.files.output); }},
    {[](const RunSettings& settings) { return settings.writeComments; },
     [](RunState& state) { return commentsReceiver(state.files.comments); }},
    {[](const RunSettings&) { return true; },
     [](RunState& state) { return countingReceiver(state.counters); }},
    {[](const RunSettings& settings) { return settings.displayProgress; }, progressPanel},
    {[](const RunSettings& settings) { return settings.displayStatistics; }, statisticsPanel},
    {[](const RunSettings& settings) { return !settings.jsonPath.empty(); },
     [](RunState& state) { return jsonReceiver(state.files.json); }},
    {[](const RunSettings& settings) { return !settings.csvPath.empty(); },
     [](RunState& state) { return csvReceiver(state.files.csv); }},
    {[](const RunSettings& settings) { return !settings.binkdPath.empty(); },
     [](RunState& state) {
       return binkdReceiver(state.files.binkd,
                            binkdDomain(state.settings.domainName, state.settings.listName),
                            state.binkd);
     }},
};

}  // namespace

RunOutcome extractNodelist(RunState& state) {
  const RunSettings& settings = state.settings;
  Console& console = state.console;
  openNodelistFiles(state.files, settings, state.nodelist, state.fileSystem, state.runFiles,
                    [&console] { presentConsole(console); });
  if (settings.displayProgress) showProgressLabels(console);
  copyHeaderLine(state.files, settings);
  state.cutHeaderYear = headerYear(state.files.input.currentLine);
  if (state.files.jsonOpen) {
    // The extract's own CRC, with --crc, is known only when it is closed: a file written
    // through (a FIFO) cannot take it then, and says null.
    NodelistFiles& files = state.files;
    const bool ownCrc = settings.writeOwnCrc && !settings.makeNlOption && files.headerCrc;
    const bool later = ownCrc && files.json.placement != host::Placement::through;
    files.jsonCrcAt =
        writeListRecord(files.json, extractName(state.nodelist), files.input.currentLine,
                        ownCrc ? std::nullopt : files.headerCrc, later);
  }
  std::vector<CutReceiver> receivers;
  for (const ReceiverRow& row : kReceivers) {
    if (row.wanted(settings)) receivers.push_back(row.make(state));
  }
  CutSink sink = makeCutSink(settings, std::move(receivers));
  if (!extractSelection(state.files.input, settings, sink, state.done)) {
    return {EndedBy::prematureEnd, {}};
  }
  return {EndedBy::extraction, {}};
}
