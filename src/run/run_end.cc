// SPDX-License-Identifier: MIT
#include "run/run_end.h"

#include <algorithm>
#include <string_view>

#include "console/screens.h"
#include "files/file_names.h"
#include "host/process.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "records/text.h"
#include "run/command_line.h"
#include "run/list_age.h"
#include "run/prune_lists.h"
#include "run/run_state.h"
#include "vocabulary/failure_numbers.h"

namespace {

constexpr std::string_view kTrailerLine = ";";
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
  std::string input = shownPath(state, chosenListPath(state.settings, state.nodelist));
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
    case FileRole::input: return shownPath(state, chosenListPath(settings, state.nodelist));
    case FileRole::output:
      return shownPath(state, settings.outputDir + extractName(state.nodelist));
    case FileRole::comments:
      return shownPath(state, settings.commentsDir + std::string(kCommentsFileName));
    case FileRole::log: return shownPath(state, settings.logDir + std::string(kLogFileName));
    case FileRole::json: return shownPath(state, settings.jsonPath);
    case FileRole::csv: return shownPath(state, settings.csvPath);
    case FileRole::binkd: return shownPath(state, settings.binkdPath);
    case FileRole::nodediff:
    case FileRole::result: break;  // their throwers name them
  }
  return {};
}

std::string_view operationWord(const FileFailure& failure) {
  if (failure.operation == FileOperation::open) {
    for (const FileRoleName& role : kFileRoles) {
      if (role.role == failure.file && role.created) return "create";
    }
  }
  for (const FileOperationName& operation : kFileOperations) {
    if (operation.operation == failure.operation) return operation.name;
  }
  return "use";
}

std::string failureText(const RunState& state, const FileFailure& failure) {
  const std::string reason = escapeControlBytes(failure.reason);
  if (failure.number == kDiskReadError && failure.file == FileRole::input &&
      state.nodelist.member) {
    return "cannot read " + escapeControlBytes(state.nodelist.name) + " in " +
           failedPath(state, failure) + (reason.empty() ? "" : ": " + reason);
  }
  if (failure.number == kDiskReadError && failure.file == FileRole::nodediff &&
      !state.diffs.readingMember.empty()) {
    return "cannot read " + escapeControlBytes(state.diffs.readingMember) + " in " +
           failedPath(state, failure) + (reason.empty() ? "" : ": " + reason);
  }
  return "cannot " + std::string(operationWord(failure)) + " " + failedPath(state, failure) +
         (reason.empty() ? "" : ": " + reason);
}

// What the ends tell beyond their words, for their rows in the table below.

std::string selectionNotFound(const RunState& state, const RunOutcome& /*outcome*/) {
  return selectionText(state.settings) + " not found in " + shownInput(state);
}

std::string crcFailure(const RunState& state, const RunOutcome& outcome) {
  const std::optional<std::uint32_t>& header = state.files.headerCrc;
  return shownInput(state) + " fails its CRC: " +
         (header ? "header " + std::to_string(*header) : std::string("the header has no CRC")) +
         ", body " + std::to_string(outcome.bodyCrc);
}

std::string diffFailure(const RunState& state, const RunOutcome& /*outcome*/) {
  const DiffRecord& diffs = state.diffs;
  std::string diff = shownPath(state, diffs.failedPath);
  if (!diffs.failedMember.empty()) diff += " (" + escapeControlBytes(diffs.failedMember) + ")";
  return diff + " does not apply to " + escapeControlBytes(diffs.failedOn) + ": " +
         escapeControlBytes(diffs.reason);
}

// A checking run's counts, as its summary line gives them.
std::string checkCounts(const RunState& state, const RunOutcome& /*outcome*/) {
  std::string summary = checkSummary(state.check);
  summary.pop_back();  // its line end
  return summary;
}

std::string checkErrors(const RunState& state, const RunOutcome& /*outcome*/) {
  return std::to_string(state.check.errors) + " errors in " + state.check.target.path;
}

std::string invalidSelection(const RunState& /*state*/, const RunOutcome& /*outcome*/) {
  return "zone, region and net must be given as -Z, -Z -R or -Z -R -N";
}

std::string sameDirectories(const RunState& state, const RunOutcome& /*outcome*/) {
  return "input and output directories are the same: " +
         shownDirectory(state, state.settings.inputDir);
}

// The log's detail of a list not found: only that the directory does not exist.
std::string missingDirectory(const RunState& state, const RunOutcome& outcome) {
  if (!outcome.directoryMissing) return {};
  return shownDirectory(state, state.settings.inputDir) + " does not exist";
}

std::string noNodelistIn(const RunState& state, const RunOutcome& outcome) {
  if (outcome.directoryMissing) return missingDirectory(state, outcome);
  return "no nodelist in " + shownDirectory(state, state.settings.inputDir);
}

std::string outOfDate(const RunState& state, const RunOutcome& outcome) {
  return escapeControlBytes(state.nodelist.name) + " is " + std::to_string(outcome.ageDays) +
         " days old, more than " + std::string(optionSetting(&RunSettings::maxAgeDays).word) +
         std::to_string(state.settings.maxAgeDays);
}

std::string failedOperation(const RunState& state, const RunOutcome& outcome) {
  return failureText(state, outcome.failure);
}

// Every end, in the order of EndedBy. The usage screen finishes files that were never opened.
constexpr RunEnd kRunEnds[] = {
    {.end = EndedBy::usageScreen, .exit = kExitSuccess, .words = EndWords::none},
    {.end = EndedBy::invalidOptions,
     .exit = kExitInvalidOptions,
     .words = EndWords::finalMessage,
     .message = "                Invalid Options on -Z -R -N",
     .errorLine = invalidSelection},
    {.end = EndedBy::equalDirectories,
     .exit = kExitInvalidOptions,
     .words = EndWords::cursorLine,
     .message = " Error 2 - Input Nodelist And Output Nodelist Directories Must Be Different ",
     .errorLine = sameDirectories},
    {.end = EndedBy::noNodelist,
     .exit = kExitNoNodelist,
     .words = EndWords::finalMessage,
     .message = "       Input Nodelist Not Found In Specifed Directory",
     .detail = missingDirectory,
     .errorLine = noNodelistIn},
    {.end = EndedBy::extraction,
     .exit = kExitSuccess,
     .words = EndWords::finalMessage,
     .message = "   -=> Nodelist Krelped, Hacked & Slashed Succesfully <=-",
     .crcDecides = true,
     .givesNames = true},
    {.end = EndedBy::prematureEnd,
     .exit = kExitPrematureEnd,
     .words = EndWords::finalMessage,
     .message = "                   Premature End Of File",
     .crcDecides = true,
     .detail = selectionNotFound,
     .errorLine = selectionNotFound},
    {.end = EndedBy::crcError,
     .exit = kExitCrcError,
     .words = EndWords::finalMessage,
     .message = "                     Nodelist CRC Error",
     .detail = crcFailure,
     .errorLine = crcFailure},
    {.end = EndedBy::nodediffFails,
     .exit = kExitNodediffFails,
     .words = EndWords::finalMessage,
     .message = "                  Nodediff Does Not Apply",
     .detail = diffFailure,
     .errorLine = diffFailure},
    {.end = EndedBy::outOfDate,
     .exit = kExitOutOfDate,
     .words = EndWords::finalMessage,
     .message = "                  Nodelist Is Out Of Date",
     .detail = outOfDate,
     .errorLine = outOfDate},
    // A checking run draws no screen: its findings are on the standard output.
    {.end = EndedBy::checkClean,
     .exit = kExitSuccess,
     .words = EndWords::none,
     .message = "Nodelist checked",
     .detail = checkCounts},
    {.end = EndedBy::checkFaults,
     .exit = kExitCheckFaults,
     .words = EndWords::none,
     .message = "Nodelist checked, errors found",
     .detail = checkCounts,
     .errorLine = checkErrors},
    {.end = EndedBy::checkNotFound,
     .exit = kExitPrematureEnd,
     .words = EndWords::none,
     .message = "Premature End Of File",
     .detail = selectionNotFound,
     .errorLine = selectionNotFound},
    {.end = EndedBy::fileFailure,
     .exit = std::nullopt,
     .words = EndWords::report,
     .finishesFiles = false,
     .errorLine = failedOperation},
    {.end = EndedBy::userBreak,
     .exit = kExitBreak,
     .words = EndWords::breakMark,
     .finishesFiles = false},
};

constexpr bool endsInOrder() {
  for (size_t i = 0; i < std::size(kRunEnds); ++i) {
    if (static_cast<size_t>(kRunEnds[i].end) != i) return false;
  }
  return static_cast<size_t>(EndedBy::userBreak) + 1 == std::size(kRunEnds);
}
static_assert(endsInOrder());

const RunEnd& endOf(const RunOutcome& outcome) {
  return kRunEnds[static_cast<size_t>(outcome.endedBy)];
}

// A mapped input that faulted was read on as zeros: whatever the run made of them, it ends
// with the failed read.
RunOutcome afterInputFault(RunOutcome outcome) {
  if (!host::inputFaultNoted()) return outcome;
  if (outcome.endedBy == EndedBy::fileFailure && outcome.failure.file == FileRole::input &&
      outcome.failure.number == kDeviceFault) {
    return outcome;
  }
  return {EndedBy::fileFailure,
          {kDeviceFault,
           FileRole::input,
           FileOperation::read,
           {},
           "the file could not be read where it was mapped"}};
}

// With --check-crc a damaged list is refused whether or not the selection was found in it;
// then the trailer, and every open file closed in order.
RunOutcome closeNodelistFiles(RunState& state, RunOutcome outcome) {
  NodelistFiles& files = state.files;
  if (files.inputOpen && files.input.sumsBody && endOf(outcome).crcDecides) {
    const std::uint16_t body = readBodyCrcToEnd(files.input);
    if (files.headerCrc != std::uint32_t{body}) outcome = {EndedBy::crcError, {}, body};
  }
  if (files.outputOpen) {
    writeLine(files.output, kTrailerLine);
    closeOutputFile(files.output);
  }
  if (files.inputOpen) closeInputFile(files);
  if (files.commentsOpen) closeOutputFile(files.comments);
  if (files.jsonOpen) {
    if (files.jsonCrcAt) putCrcAt(files.json, *files.jsonCrcAt, files.output.crc);
    closeOutputFile(files.json);
  }
  if (files.csvOpen) closeOutputFile(files.csv);
  if (files.binkdOpen) closeOutputFile(files.binkd);
  return outcome;
}

// The screen's last words for the outcome. Only the final messages and the
// equal-directories message write to the console, and so only they can meet a break.
void showEnd(Console& console, const RunOutcome& outcome) {
  const RunEnd& end = endOf(outcome);
  switch (end.words) {
    case EndWords::none: return;  // the usage screen is the end
    case EndWords::finalMessage: showFinalMessage(console, end.message); return;
    case EndWords::cursorLine:
      consoleWriteLine(console, end.message);
      presentConsole(console);
      return;
    case EndWords::report:
      yieldScreen(console);
      host::writeStandardOutput(runtimeErrorText(outcome.failure));
      return;
    case EndWords::breakMark: showBreak(console); return;
  }
}

// What the output's name holds once the run has ended, as the log's output line tells it:
// nothing is said of a run that succeeded. Previous bytes are named only where the name
// still holds a file.
std::string outputNote(RunState& state, bool failed) {
  const NodelistFiles& files = state.files;
  if (!failed || state.nodelist.name.empty()) return {};
  if (files.output.holdsNewBytes) return " (holds the new bytes)";
  if (files.outputOpen && files.output.placement == host::Placement::through &&
      !files.outputPutBack) {
    return " (written through)";
  }
  const std::string path = state.settings.outputDir + extractName(state.nodelist);
  const bool previous = state.fileSystem.examineEntry(path).kind == host::EntryKind::regular;
  if (files.outputPutBack) {
    return previous ? " (kept its previous bytes: put back when the comments file could not take "
                      "its name)"
                    : " (not written: removed when the comments file could not take its name)";
  }
  return previous ? " (kept its previous bytes)" : " (not written)";
}

// True for an end after which --prune removes the older lists: the extract took its name,
// late or not.
bool endPrunes(const RunOutcome& outcome) {
  const ExitStatus status = exitStatus(outcome);
  return status == kExitSuccess || status == kExitOutOfDate;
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

std::span<const RunEnd> runEnds() { return kRunEnds; }

ExitStatus exitStatus(const RunOutcome& outcome) {
  const RunEnd& end = endOf(outcome);
  return end.exit ? *end.exit : static_cast<ExitStatus>(outcome.failure.number);
}

std::string endText(const RunOutcome& outcome) {
  const RunEnd& end = endOf(outcome);
  if (end.words == EndWords::report) {
    std::string report = runtimeErrorText(outcome.failure);
    report.pop_back();  // its line end
    return report;
  }
  if (end.words == EndWords::breakMark) return "break";
  const std::string_view message = end.message;
  const size_t first = std::min(message.find_first_not_of(' '), message.size());
  return std::string(message.substr(first, message.find_last_not_of(' ') + 1 - first));
}

std::string endDetail(const RunState& state, const RunOutcome& outcome) {
  const RunEnd& end = endOf(outcome);
  return end.detail != nullptr ? end.detail(state, outcome) : std::string();
}

std::string failureLine(const RunState& state, const RunOutcome& outcome) {
  const RunEnd& end = endOf(outcome);
  if (end.errorLine == nullptr) return {};
  return "krelnl: " + end.errorLine(state, outcome) + " (exit " +
         std::to_string(exitStatus(outcome)) + ")\n";
}

ExitStatus endRun(RunState& state, RunOutcome outcome) {
  outcome = afterInputFault(outcome);
  if (endOf(outcome).finishesFiles) {
    try {
      outcome = afterInputFault(closeNodelistFiles(state, outcome));
      // The new files take their names here, after every close has succeeded and only for a
      // complete extract. A break pending now ends the run before they do, and both names
      // keep what they held; one noticed at the final message below comes after the names
      // were taken, and the new files stay (exit 255).
      if (endOf(outcome).givesNames) {
        if (host::breakRequested()) throw RunStop{UserBreak{}};
        giveOutputsTheirNames(state.files);
        // A list too old is cut all the same: its extract stands, and the run says so.
        if (const std::optional<int> age = ageBeyondLimit(state)) {
          outcome = {EndedBy::outOfDate, {}};
          outcome.ageDays = *age;
        }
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
  const std::string output = outputNote(state, exitStatus(outcome) != kExitSuccess);
  // Whatever has not taken its name is removed: the names hold what they held before. A
  // break hands what is buffered on first, for the files that are written through.
  if (outcome.endedBy == EndedBy::userBreak) flushOutputQuietly(state.files);
  removeTemporaryFiles(state.files);
  if (state.settings.prune && endPrunes(outcome)) pruneOlderLists(state);
  // The log tells what the names hold now: it is written after they took them.
  outcome = recordRun(state, outcome, output);
  // Nobody sees the screen (cron, a pipe, the background), or the errors go elsewhere: the
  // failing end says what happened there, after its report.
  if (!state.console.hasTerminal || !host::standardErrorIsTheTerminal()) {
    host::writeStandardError(failureLine(state, outcome));
  }
  return exitStatus(outcome);
}
