// SPDX-License-Identifier: MIT
#include "run/check_nodelist.h"

#include <string>

#include "check/list_check.h"
#include "files/file_failure.h"
#include "files/file_names.h"
#include "files/run_files.h"
#include "host/process.h"
#include "host/signals.h"
#include "records/text.h"
#include "run/run_state.h"

RunOutcome checkNodelist(RunState& state) {
  const RunSettings& settings = state.settings;
  host::FileSystem& fileSystem = state.fileSystem;
  NodelistFiles& files = state.files;
  host::OpenSource source;
  const Status failure = openChosenList(fileSystem, settings, state.nodelist, source);
  if (failure) failFileOperation(failure, FileRole::input, FileOperation::open);
  refuseReadingTheLog(fileSystem, state.runFiles, *source, FileRole::input);
  const std::string path = chosenListPath(settings, state.nodelist);
  noteRunFile(state.runFiles, FileRole::input, path);
  startLineReader(files.input, std::move(source));
  files.inputOpen = true;

  std::string shown = escapeControlBytes(fileSystem.absolutePath(path));
  if (state.nodelist.member) shown += " (" + escapeControlBytes(state.nodelist.name) + ")";
  ListCheck& check = state.check;
  // The check gathers its findings and hands them on in pieces.
  startListCheck(check,
                 {shown, state.nodelist.name, settings.selectionLevel, settings.zoneText,
                  settings.regionText, settings.netText},
                 [](std::string_view findings) { host::writeStandardOutput(findings); });
  host::BlockSource& input = *files.input.source;
  for (;;) {
    if (host::breakRequested()) {
      handOnFindings(check);
      throw RunStop{UserBreak{}};
    }
    std::string_view block;
    if (const Status readFailure = input.readBlock(block)) {
      handOnFindings(check);
      failFileOperation(readFailure, FileRole::input, FileOperation::read);
    }
    if (block.empty()) break;
    takeListBytes(check, block);
  }
  finishListCheck(check);
  host::writeStandardOutput(checkSummary(check));
  RunOutcome outcome;
  outcome.endedBy = !check.found && settings.selectionLevel != 0 ? EndedBy::checkNotFound
                    : check.errors > 0                           ? EndedBy::checkFaults
                                                                 : EndedBy::checkClean;
  return outcome;
}
