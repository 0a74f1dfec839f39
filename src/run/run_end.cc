// SPDX-License-Identifier: MIT
#include "run/run_end.h"

#include <algorithm>
#include <string_view>

#include "host/process.h"
#include "run/run_state.h"

namespace {

constexpr std::string_view kTrailerLine = ";";
constexpr std::string_view kEqualDirectories =
    " Error 2 - Input Nodelist And Output Nodelist Directories Must Be Different ";

// The message at column 10 of row 23 of the ends that the options or the selection decide;
// empty for the others.
std::string_view finalMessage(EndedBy end) {
  switch (end) {
    case EndedBy::extraction: return "   -=> Nodelist Krelped, Hacked & Slashed Succesfully <=-";
    case EndedBy::noNodelist: return "       Input Nodelist Not Found In Specifed Directory";
    case EndedBy::invalidOptions: return "                Invalid Options on -Z -R -N";
    case EndedBy::prematureEnd: return "                   Premature End Of File";
    case EndedBy::crcError: return "                     Nodelist CRC Error";
    case EndedBy::usageScreen:
    case EndedBy::equalDirectories:
    case EndedBy::fileFailure:
    case EndedBy::userBreak: break;
  }
  return {};
}

bool isStop(const RunOutcome& outcome) {
  return outcome.endedBy == EndedBy::fileFailure || outcome.endedBy == EndedBy::userBreak;
}

// With --check-crc a damaged list is refused whether or not the selection was found in it;
// then the trailer, and every open file closed in order.
RunOutcome closeNodelistFiles(RunState& state, RunOutcome outcome) {
  NodelistFiles& files = state.files;
  const bool selectionEnded =
      outcome.endedBy == EndedBy::extraction || outcome.endedBy == EndedBy::prematureEnd;
  if (files.inputOpen && files.input.sumsBody && selectionEnded &&
      files.headerCrc != std::uint32_t{readBodyCrcToEnd(files.input)}) {
    outcome.endedBy = EndedBy::crcError;
  }
  if (files.outputOpen) {
    writeLine(files.output, kTrailerLine);
    closeOutputFile(files.output);
  }
  if (files.inputOpen) closeInputFile(files);
  if (files.commentsOpen) closeOutputFile(files.comments);
  return outcome;
}

// The screen's last words for the outcome. Only the final messages and the
// equal-directories message write to the console, and so only they can meet a break.
void showEnd(Console& console, const RunOutcome& outcome) {
  switch (outcome.endedBy) {
    case EndedBy::usageScreen: return;  // the usage screen is the end
    case EndedBy::equalDirectories:
      consoleWriteLine(console, kEqualDirectories);
      presentConsole(console);
      return;
    case EndedBy::fileFailure:
      yieldScreen(console);
      host::writeStandardOutput(runtimeErrorText(outcome.failure));
      return;
    case EndedBy::userBreak: showBreak(console); return;
    case EndedBy::invalidOptions:
    case EndedBy::noNodelist:
    case EndedBy::extraction:
    case EndedBy::prematureEnd:
    case EndedBy::crcError: break;
  }
  moveCursor(console, 10, 23);
  consoleWrite(console, finalMessage(outcome.endedBy));
  moveCursor(console, 1, 24);
  presentConsole(console);
}

// The log's record, once the names hold what the run leaves in them.
RunOutcome recordRun(RunState& state, RunOutcome outcome) {
  try {
    closeRunLog(state, endText(outcome), exitStatus(outcome));
  } catch (const RunStop& stop) {
    // A run that ends with a report keeps its number; any other takes the log's failure,
    // reported after its own end. A break while the record waited shows nothing more.
    if (outcome.endedBy == EndedBy::fileFailure) return outcome;
    outcome = stoppedBy(stop);
    if (outcome.endedBy == EndedBy::fileFailure) showEnd(state.console, outcome);
  }
  return outcome;
}

}  // namespace

RunOutcome stoppedBy(const RunStop& stop) {
  if (const FileFailure* failure = std::get_if<FileFailure>(&stop.cause)) {
    return {EndedBy::fileFailure, *failure};
  }
  return {EndedBy::userBreak, {}};
}

ExitStatus exitStatus(const RunOutcome& outcome) {
  switch (outcome.endedBy) {
    case EndedBy::usageScreen:
    case EndedBy::extraction: return kExitSuccess;
    case EndedBy::noNodelist: return kExitNoNodelist;
    case EndedBy::invalidOptions:
    case EndedBy::equalDirectories: return kExitInvalidOptions;
    case EndedBy::prematureEnd: return kExitPrematureEnd;
    case EndedBy::crcError: return kExitCrcError;
    case EndedBy::fileFailure: return static_cast<ExitStatus>(outcome.failure.number);
    case EndedBy::userBreak: return kExitBreak;
  }
  return kExitSuccess;
}

std::string endText(const RunOutcome& outcome) {
  switch (outcome.endedBy) {
    case EndedBy::equalDirectories:
      return std::string(kEqualDirectories.substr(1, kEqualDirectories.size() - 2));
    case EndedBy::fileFailure: {
      std::string report = runtimeErrorText(outcome.failure);
      report.pop_back();  // its line end
      return report;
    }
    case EndedBy::userBreak: return "break";
    case EndedBy::usageScreen:  // never recorded: a run without words has no log
    case EndedBy::invalidOptions:
    case EndedBy::noNodelist:
    case EndedBy::extraction:
    case EndedBy::prematureEnd:
    case EndedBy::crcError: break;
  }
  const std::string_view message = finalMessage(outcome.endedBy);
  return std::string(message.substr(std::min(message.find_first_not_of(' '), message.size())));
}

ExitStatus endRun(RunState& state, RunOutcome outcome) {
  if (!isStop(outcome)) {
    try {
      outcome = closeNodelistFiles(state, outcome);
      // The new files take their names here, after every close has succeeded and only for a
      // complete extract. A break pending now is not tested: it is noticed at the final
      // message below, after the renames, and the new files stay (exit 255).
      if (outcome.endedBy == EndedBy::extraction) giveOutputsTheirNames(state.files);
    } catch (const RunStop& stop) {
      outcome = stoppedBy(stop);
    }
  }
  try {
    showEnd(state.console, outcome);
  } catch (const RunStop& stop) {  // a break noticed at the final message
    outcome = stoppedBy(stop);
    showEnd(state.console, outcome);
  }
  // Whatever has not taken its name is removed: the names hold what they held before. A
  // break hands what is buffered on first, for the files that are written through.
  if (outcome.endedBy == EndedBy::userBreak) flushOutputQuietly(state.files);
  removeTemporaryFiles(state.files);
  // The log tells what the names hold now: it is written after they took them.
  return exitStatus(recordRun(state, outcome));
}
