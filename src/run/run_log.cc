// SPDX-License-Identifier: MIT
#include "run/run_log.h"

#include <vector>

#include "files/file_failure.h"
#include "files/file_names.h"
#include "host/failure_reason.h"
#include "records/run_stop.h"
#include "records/text.h"
#include "run/run_state.h"

namespace {

// What an export's name holds after a run that failed, as its log line tells it.
std::string_view exportNote(const OutputFile& file, bool open, bool failed, bool previous) {
  if (!failed) return {};
  if (file.holdsNewBytes) return " (holds the new bytes)";
  if (open && file.placement == host::Placement::through) return " (written through)";
  return previous ? " (kept its previous bytes)" : " (not written)";
}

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
  if (const std::optional<size_t> leftAlone = state.diffs.leftAlone) {
    lines.push_back("diffs: none applies to " +
                    state.fileSystem.absolutePath(chosenListPath(settings, nodelist)) + " (" +
                    std::to_string(*leftAlone) + (*leftAlone == 1 ? " candidate" : " candidates") +
                    " left alone)");
  }
  if (!nodelist.name.empty()) {
    std::string input =
        "input: " + state.fileSystem.absolutePath(chosenListPath(settings, nodelist));
    if (nodelist.member) input += " (" + nodelist.name + ")";
    lines.push_back(input);
    // A checking run writes no output and cuts nothing: its end line gives its counts.
    if (!settings.checkList) {
      lines.push_back(
          "output: " + state.fileSystem.absolutePath(settings.outputDir + extractName(nodelist)) +
          std::string(outputNote));
    }
    const bool failed = status != kExitSuccess;
    const NodelistFiles& files = state.files;
    const struct {
      std::string_view label;
      const std::string& path;
      const OutputFile& file;
      bool open;
    } exports[] = {{"json: ", settings.jsonPath, files.json, files.jsonOpen},
                   {"csv: ", settings.csvPath, files.csv, files.csvOpen},
                   {"binkd: ", settings.binkdPath, files.binkd, files.binkdOpen}};
    for (const auto& out : exports) {
      if (out.path.empty()) continue;
      std::string line =
          std::string(out.label) + state.fileSystem.absolutePath(out.path) +
          std::string(exportNote(
              out.file, out.open, failed,
              failed && state.fileSystem.examineEntry(out.path).kind == host::EntryKind::regular));
      if (&out.file == &files.binkd && state.binkd.leftOut > 0) {
        line += " (" + std::to_string(state.binkd.leftOut) +
                " nodes with IBN and no usable host left out)";
      }
      lines.push_back(line);
    }
  }
  for (const PrunedName& pruned : state.pruned) {
    const std::string path = state.fileSystem.absolutePath(pruned.path);
    lines.push_back(pruned.failure
                        ? "not pruned: " + path + ": " + host::failureReason(pruned.failure)
                        : "pruned: " + path);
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
