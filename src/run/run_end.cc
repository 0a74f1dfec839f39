// SPDX-License-Identifier: MIT
#include "run/run_end.h"

#include <algorithm>
#include <string_view>

#include "console/screens.h"
#include "host/process.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "records/text.h"
#include "run/run_state.h"

namespace {

constexpr std::string_view kTrailerLine = ";";
constexpr std::string_view kEqualDirectories =
    " Error 2 - Input Nodelist And Output Nodelist Directories Must Be Different ";
constexpr int kArchiveMemberFailure = 100;  // a member that cannot be read

// The final message of the ends that the options or the selection decide; empty for the others.
std::string_view finalMessage(EndedBy end) {
  switch (end) {
    case EndedBy::extraction: return "   -=> Nodelist Krelped, Hacked & Slashed Succesfully <=-";
    case EndedBy::noNodelist: return "       Input Nodelist Not Found In Specifed Directory";
    case EndedBy::invalidOptions: return "                Invalid Options on -Z -R -N";
    case EndedBy::prematureEnd: return "                   Premature End Of File";
    case EndedBy::crcError: return "                     Nodelist CRC Error";
    case EndedBy::nodediffFails: return "                  Nodediff Does Not Apply";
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

// A mapped input that faulted was read on as zeros: whatever the run made of them, it ends
// with the failed read.
RunOutcome afterInputFault(RunOutcome outcome) {
  if (!host::inputFaultNoted()) return outcome;
  if (outcome.endedBy == EndedBy::fileFailure && outcome.failure.file == FileRole::input &&
      outcome.failure.number == host::kDeviceFault) {
    return outcome;
  }
  return {EndedBy::fileFailure,
          {host::kDeviceFault,
           FileRole::input,
           FileOperation::read,
           {},
           "the file could not be read where it was mapped"}};
}

// With --check-crc a damaged list is refused whether or not the selection was found in it;
// then the trailer, and every open file closed in order.
RunOutcome closeNodelistFiles(RunState& state, RunOutcome outcome) {
  NodelistFiles& files = state.files;
  const bool selectionEnded =
      outcome.endedBy == EndedBy::extraction || outcome.endedBy == EndedBy::prematureEnd;
  if (files.inputOpen && files.input.sumsBody && selectionEnded) {
    const std::uint16_t body = readBodyCrcToEnd(files.input);
    if (files.headerCrc != std::uint32_t{body}) outcome = {EndedBy::crcError, {}, body};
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
    case EndedBy::crcError:
    case EndedBy::nodediffFails: break;
  }
  showFinalMessage(console, finalMessage(outcome.endedBy));
}

// A path of the run as the log and the error line write it: absolute, control bytes
// escaped.
std::string shownPath(const RunState& state, std::string_view path) {
  return escapeControlBytes(state.fileSystem.absolutePath(path));
}

// A directory with its closing separator, in the host's form: the path of a name in it,
// less the name.
std::string shownDirectory(const RunState& state, std::string_view directory) {
  std::string path = state.fileSystem.absolutePath(std::string(directory) + "x");
  path.pop_back();
  return escapeControlBytes(path);
}

// The input as the log's input line names it: the file that is read, and the member of an
// archive.
std::string shownInput(const RunState& state) {
  std::string input = shownPath(state, state.settings.inputDir + state.nodelist.file);
  if (state.nodelist.member) input += " (" + escapeControlBytes(state.nodelist.name) + ")";
  return input;
}

std::string selectionText(const RunSettings& settings) {
  std::string text = "zone " + escapeControlBytes(settings.zoneText);
  if ((settings.selectionLevel & kRegionLetter) != 0)
    text += " region " + escapeControlBytes(settings.regionText);
  if ((settings.selectionLevel & kNetLetter) != 0)
    text += " net " + escapeControlBytes(settings.netText);
  return text;
}

// The file that a failure names: the path that its thrower gave, else the one its role has.
std::string failedPath(const RunState& state, const FileFailure& failure) {
  if (!failure.path.empty()) return shownPath(state, failure.path);
  const RunSettings& settings = state.settings;
  switch (failure.file) {
    case FileRole::input: return shownPath(state, settings.inputDir + state.nodelist.file);
    case FileRole::output: return shownPath(state, settings.outputDir + state.nodelist.name);
    case FileRole::comments:
      return shownPath(state, settings.commentsDir + std::string(kCommentsFileName));
    case FileRole::log: return shownPath(state, settings.logDir + std::string(kLogFileName));
    case FileRole::nodediff:
    case FileRole::result: break;  // their throwers name them
  }
  return {};
}

std::string_view operationWord(const FileFailure& failure) {
  switch (failure.operation) {
    case FileOperation::open:
      return failure.file == FileRole::output || failure.file == FileRole::comments ||
                     failure.file == FileRole::result
                 ? "create"
                 : "open";
    case FileOperation::read: return "read";
    case FileOperation::write: return "write";
    case FileOperation::close: return "close";
  }
  return "use";
}

std::string failureText(const RunState& state, const FileFailure& failure) {
  const std::string reason = escapeControlBytes(failure.reason);
  if (failure.number == kArchiveMemberFailure && failure.file == FileRole::input &&
      state.nodelist.member) {
    return "cannot read " + escapeControlBytes(state.nodelist.name) + " in " +
           failedPath(state, failure) + (reason.empty() ? "" : ": " + reason);
  }
  if (failure.number == kArchiveMemberFailure && failure.file == FileRole::nodediff &&
      !state.diffs.readingMember.empty()) {
    return "cannot read " + escapeControlBytes(state.diffs.readingMember) + " in " +
           failedPath(state, failure) + (reason.empty() ? "" : ": " + reason);
  }
  return "cannot " + std::string(operationWord(failure)) + " " + failedPath(state, failure) +
         (reason.empty() ? "" : ": " + reason);
}

// What the output's name holds once the run has ended, as the log's output line tells it:
// nothing is said of a run that succeeded.
std::string outputNote(const NodelistFiles& files, bool failed) {
  if (!failed) return {};
  if (files.output.holdsNewBytes) return " (holds the new bytes)";
  if (files.outputPutBack) {
    return " (kept its previous bytes: put back when the comments file could not take its name)";
  }
  if (files.outputOpen && files.output.placement == host::Placement::through) {
    return " (written through)";
  }
  return " (kept its previous bytes)";
}

// The log's record, once the names hold what the run leaves in them.
RunOutcome recordRun(RunState& state, RunOutcome outcome, std::string_view output) {
  // A log that is found to be a file the run reads gets no record.
  if (outcome.endedBy == EndedBy::fileFailure && outcome.failure.file == FileRole::log &&
      outcome.failure.operation == FileOperation::open) {
    discardRunLog(state);
    return outcome;
  }
  try {
    std::string end = endText(outcome);
    const std::string detail = endDetail(state, outcome);
    if (!detail.empty()) end += ": " + detail;
    closeRunLog(state, end, exitStatus(outcome), output);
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
    case EndedBy::nodediffFails: return kExitNodediffFails;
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
    case EndedBy::crcError:
    case EndedBy::nodediffFails: break;
  }
  const std::string_view message = finalMessage(outcome.endedBy);
  return std::string(message.substr(std::min(message.find_first_not_of(' '), message.size())));
}

std::string endDetail(const RunState& state, const RunOutcome& outcome) {
  switch (outcome.endedBy) {
    case EndedBy::prematureEnd:
      return selectionText(state.settings) + " not found in " + shownInput(state);
    case EndedBy::crcError: {
      const std::optional<std::uint32_t>& header = state.files.headerCrc;
      return shownInput(state) + " fails its CRC: " +
             (header ? "header " + std::to_string(*header) : std::string("the header has no CRC")) +
             ", body " + std::to_string(outcome.bodyCrc);
    }
    case EndedBy::nodediffFails: {
      const DiffRecord& diffs = state.diffs;
      std::string diff = shownPath(state, diffs.failedPath);
      if (!diffs.failedMember.empty()) diff += " (" + escapeControlBytes(diffs.failedMember) + ")";
      return diff + " does not apply to " + escapeControlBytes(diffs.failedOn) + ": " +
             escapeControlBytes(diffs.reason);
    }
    case EndedBy::noNodelist:
      if (outcome.directoryMissing) {
        return shownDirectory(state, state.settings.inputDir) + " does not exist";
      }
      break;
    case EndedBy::usageScreen:
    case EndedBy::invalidOptions:
    case EndedBy::equalDirectories:
    case EndedBy::extraction:
    case EndedBy::fileFailure:
    case EndedBy::userBreak: break;
  }
  return {};
}

std::string failureLine(const RunState& state, const RunOutcome& outcome) {
  std::string text;
  switch (outcome.endedBy) {
    case EndedBy::usageScreen:
    case EndedBy::extraction:
    case EndedBy::userBreak: return {};
    case EndedBy::invalidOptions:
      text = "zone, region and net must be given as -Z, -Z -R or -Z -R -N";
      break;
    case EndedBy::equalDirectories:
      text = "input and output directories are the same: " +
             shownDirectory(state, state.settings.inputDir);
      break;
    case EndedBy::noNodelist:
      text = outcome.directoryMissing
                 ? endDetail(state, outcome)
                 : "no nodelist in " + shownDirectory(state, state.settings.inputDir);
      break;
    case EndedBy::prematureEnd:
    case EndedBy::crcError:
    case EndedBy::nodediffFails: text = endDetail(state, outcome); break;
    case EndedBy::fileFailure: text = failureText(state, outcome.failure); break;
  }
  return "krelnl: " + text + " (exit " + std::to_string(exitStatus(outcome)) + ")\n";
}

ExitStatus endRun(RunState& state, RunOutcome outcome) {
  outcome = afterInputFault(outcome);
  if (!isStop(outcome)) {
    try {
      outcome = afterInputFault(closeNodelistFiles(state, outcome));
      // The new files take their names here, after every close has succeeded and only for a
      // complete extract. A break pending now ends the run before they do, and both names
      // keep what they held; one noticed at the final message below comes after the names
      // were taken, and the new files stay (exit 255).
      if (outcome.endedBy == EndedBy::extraction) {
        if (host::breakRequested()) throw RunStop{UserBreak{}};
        giveOutputsTheirNames(state.files);
      }
    } catch (const RunStop& stop) {
      outcome = afterInputFault(stoppedBy(stop));
    }
  }
  try {
    showEnd(state.console, outcome);
  } catch (const RunStop& stop) {  // a break noticed at the final message
    outcome = stoppedBy(stop);
    showEnd(state.console, outcome);
  }
  const std::string output = outputNote(state.files, exitStatus(outcome) != kExitSuccess);
  // Whatever has not taken its name is removed: the names hold what they held before. A
  // break hands what is buffered on first, for the files that are written through.
  if (outcome.endedBy == EndedBy::userBreak) flushOutputQuietly(state.files);
  removeTemporaryFiles(state.files);
  // The log tells what the names hold now: it is written after they took them.
  outcome = recordRun(state, outcome, output);
  // Nobody sees the screen (cron, a pipe, the background), or the errors go elsewhere: the
  // failing end says what happened there, after its report.
  if (!state.console.hasTerminal || !host::standardErrorIsTheTerminal()) {
    host::writeStandardError(failureLine(state, outcome));
  }
  return exitStatus(outcome);
}
