// SPDX-License-Identifier: MIT
#include "run/run_log.h"

#include "records/exit_codes.h"
#include "records/run_end.h"
#include "run/finish_run.h"
#include "run/run_sequence.h"
#include "run/run_state.h"

namespace {

std::string logLines(RunState& state, int status) {
  const RunSettings& settings = state.settings;
  const NodeCounters& c = state.counters;
  std::vector<std::string> lines = {"run: " + state.log.words};
  const ChosenNodelist& nodelist = state.nodelist;
  if (!nodelist.name.empty()) {
    std::string input =
        "input: " + state.fileSystem->absolutePath(settings.inputDir + nodelist.file);
    if (nodelist.member) input += " (" + nodelist.name + ")";
    lines.push_back(input);
    lines.push_back("output: " +
                    state.fileSystem->absolutePath(settings.outputDir + nodelist.name));
  }
  lines.push_back("counts: nodes " + std::to_string(c.nodes) + ", regions " +
                  std::to_string(c.regions) + ", hosts " + std::to_string(c.hosts) + ", hubs " +
                  std::to_string(c.hubs) + ", down " + std::to_string(c.down) + ", hold " +
                  std::to_string(c.hold) + ", privates " + std::to_string(c.privates));
  lines.push_back("end: " + state.log.end + " (exit code " + std::to_string(status) + ")");
  const std::string stamp = state.fileSystem->localDateTime();
  std::string text;
  for (const std::string& line : lines) {
    text += stamp;
    text += ' ';
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace

void openRunLog(RunState& state, std::string_view words) {
  const std::string path = normaliseDirectory(state.settings.logDir) + std::string(kLogFileName);
  const int failure = state.fileSystem->openForAppending(path, state.log.file);
  if (failure != 0) failFileOperation(failure, FileId::log, FileOperation::open);
  state.log.open = true;
  state.log.words = words;
}

void discardRunLog(RunState& state) {
  if (!state.log.open) return;
  state.log.open = false;
  state.fileSystem->closeFile(state.log.file);
}

int closeRunLog(RunState& state, int status, bool endedByReport) {
  RunLog& log = state.log;
  if (!log.open) return status;
  log.open = false;
  host::FileSystem& fileSystem = *state.fileSystem;
  int failure = fileSystem.writeBytes(log.file, logLines(state, status));
  FileOperation operation = FileOperation::write;
  const int closeFailure = fileSystem.closeFile(log.file);
  if (failure == 0 && closeFailure != 0) {
    failure = closeFailure;
    operation = FileOperation::close;
  }
  if (failure == 0 || endedByReport) return status;
  if (failure == host::kBreakDuringWait) return kExitBreak;
  return reportFileFailure(state, FileFailure{failure, FileId::log, operation});
}
