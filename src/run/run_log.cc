// SPDX-License-Identifier: MIT
#include "run/run_log.h"

#include <vector>

#include "files/file_failure.h"
#include "files/file_names.h"
#include "records/run_stop.h"
#include "records/text.h"
#include "run/run_state.h"

namespace {

std::string logLines(RunState& state, std::string_view end, ExitStatus status,
                     std::string_view outputNote) {
  const RunSettings& settings = state.settings;
  const NodeCounters& c = state.counters;
  std::vector<std::string> lines = {"run: " + state.log.words};
  // The diffs applied come before the list that they gave.
  for (const AppliedDiff& diff : state.diffs.applied) {
    std::string line = "diff: " + state.fileSystem.absolutePath(diff.diffPath);
    if (!diff.member.empty()) line += " (" + diff.member + ")";
    lines.push_back(line + " -> " + state.fileSystem.absolutePath(diff.resultPath));
  }
  const ChosenNodelist& nodelist = state.nodelist;
  if (!nodelist.name.empty()) {
    std::string input =
        "input: " + state.fileSystem.absolutePath(chosenListPath(settings, nodelist));
    if (nodelist.member) input += " (" + nodelist.name + ")";
    lines.push_back(input);
    // A checking run writes no output and cuts nothing: its end line gives its counts.
    if (!settings.checkList)
      lines.push_back(
          "output: " + state.fileSystem.absolutePath(settings.outputDir + nodelist.name) +
          std::string(outputNote));
  }
  if (!settings.checkList)
    lines.push_back("counts: nodes " + std::to_string(c.nodes) + ", regions " +
                    std::to_string(c.regions) + ", hosts " + std::to_string(c.hosts) + ", hubs " +
                    std::to_string(c.hubs) + ", down " + std::to_string(c.down) + ", hold " +
                    std::to_string(c.hold) + ", privates " + std::to_string(c.privates));
  lines.push_back("end: " + std::string(end) + " (exit code " + std::to_string(status) + ")");
  const std::string stamp = state.fileSystem.localDateTime();
  std::string text;
  for (const std::string& line : lines) {
    text += stamp;
    text += ' ';
    text += escapeControlBytes(line);  // no word or path can start a line of its own
    text += state.fileSystem.textLineEnd();
  }
  return text;
}

}  // namespace

void openRunLog(RunState& state, std::string_view words) {
  const std::string path = state.settings.logDir + std::string(kLogFileName);
  const Status failure = state.fileSystem.openForAppending(path, state.log.file);
  if (failure) failFileOperation(failure, FileRole::log, FileOperation::open);
  state.log.open = true;
  state.log.words = words;
  noteRunFile(state.runFiles, FileRole::log, path, state.log.file);
}

void discardRunLog(RunState& state) {
  if (!state.log.open) return;
  state.log.open = false;
  forgetRunFileHandle(state.runFiles, state.log.file);
  state.fileSystem.closeFile(state.log.file);
}

void closeRunLog(RunState& state, std::string_view end, ExitStatus status,
                 std::string_view outputNote) {
  RunLog& log = state.log;
  if (!log.open) return;
  log.open = false;
  forgetRunFileHandle(state.runFiles, log.file);
  host::FileSystem& fileSystem = state.fileSystem;
  Status written = fileSystem.writeBytes(log.file, logLines(state, end, status, outputNote));
  // The record is on the disk once it is written, as the names it tells of are.
  if (written.ok() && !state.settings.noSync) written = fileSystem.syncFile(log.file);
  const Status closed = fileSystem.closeFile(log.file);
  if (written) failFileOperation(written, FileRole::log, FileOperation::write);
  if (closed) failFileOperation(closed, FileRole::log, FileOperation::close);
}
