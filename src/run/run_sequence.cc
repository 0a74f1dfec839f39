// SPDX-License-Identifier: MIT
#include "run/run_sequence.h"

#include <algorithm>
#include <memory>

#include "archives/archive_reader.h"
#include "console/screens.h"
#include "discover/newest_nodelist.h"
#include "extract/section_scanners.h"
#include "host/process.h"
#include "host/signals.h"
#include "records/exit_codes.h"
#include "records/run_end.h"
#include "run/command_line.h"
#include "run/finish_run.h"
#include "run/help_text.h"
#include "run/run_log.h"
#include "run/run_state.h"

namespace {

constexpr std::string_view kVersionText = "KrelNl v2.00\n";
constexpr std::string_view kEqualDirectories =
    " Error 2 - Input Nodelist And Output Nodelist Directories Must Be Different ";

bool refusedLevel(SelectionLevel level) { return level <= 3 || level == 5; }

std::string joinedWords(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// From the open of the files to the end of the run; the result is the exit status.
unsigned char extractNodelist(RunState& state) {
  const RunSettings& settings = state.settings;
  Console& console = state.console;
  openNodelistFiles(state.files, settings, state.nodelist, *state.fileSystem,
                    state.log.open ? state.log.file : host::FileHandle{},
                    [&console] { presentConsole(console); });
  if (settings.displayProgress) showProgressLabels(console);
  copyHeaderLine(state.files, settings);
  Extraction extraction{settings, state.files, state.counters,
                        [&console](OpenedPart part, std::string_view number) {
                          showProgressValue(console, part, number);
                        }};
  extractSelection(extraction, state.done);
  if (settings.displayStatistics) showStatistics(console, state.counters);
  return finishRun(state, kExitSuccess);
}

unsigned char runSequence(RunState& state, const std::vector<std::string>& words) {
  Console& console = state.console;
  host::FileSystem& fileSystem = *state.fileSystem;
  showBanner(console);
  if (words.empty()) {
    showUsage(console);
    return kExitSuccess;
  }
  RunSettings& settings = state.settings;
  const std::string currentDirectory = fileSystem.currentDirectory();
  parseCommandLine(settings, words, currentDirectory);
  if (settings.writeLog) openRunLog(state, joinedWords(words));
  if (refusedLevel(settings.selectionLevel)) return finishRun(state, kExitInvalidOptions);
  settings.inputDir = normaliseDirectory(settings.inputDir);
  settings.outputDir = normaliseDirectory(settings.outputDir);
  if (sameDirectory(fileSystem, settings.inputDir, settings.outputDir)) {
    consoleWriteLine(console, kEqualDirectories);
    state.log.end = kEqualDirectories.substr(1, kEqualDirectories.size() - 2);
    presentConsole(console);
    return kExitInvalidOptions;
  }
  showSettings(console, settings);
  state.nodelist = findNewestNodelist(fileSystem, settings.inputDir, settings.readArchives);
  if (settings.writeComments) settings.commentsDir = normaliseDirectory(settings.commentsDir);
  showChosenFiles(console, settings, state.nodelist);
  return extractNodelist(state);
}

// Runs the steps and carries out the end that a module threw; the result is the exit
// status.
template <typename Steps>
int runToItsEnd(RunState& state, Steps steps) {
  unsigned char status = kExitSuccess;
  bool endedByReport = false;
  try {
    try {
      status = steps();
    } catch (const RunFinish& finish) {
      status = finishRun(state, finish.exitCode);
    }
  } catch (const FileFailure& failure) {
    // A log that is found to be a file the run reads gets no record.
    if (failure.file == FileId::log) discardRunLog(state);
    status = reportFileFailure(state, failure);
    const std::string report = runtimeErrorText(failure);
    state.log.end = report.substr(0, report.size() - 1);
    endedByReport = true;
  } catch (const BreakDuringWait&) {
    showBreak(state.console);
    status = kExitBreak;
    state.log.end = "break";
  } catch (const RunEnd& end) {
    status = end.status;
    state.log.end = "break";
  }
  if (status == kExitBreak) flushOutputQuietly(state.files);
  removeTemporaryFiles(state.files);
  // The log tells what the names hold now: it is written after they took them.
  return closeRunLog(state, status, endedByReport);
}

}  // namespace

std::string normaliseDirectory(std::string_view directory) {
  std::string normal(directory);
  if (normal.empty() || normal.back() != '\\') normal += '\\';
  return normal;
}

bool sameDirectory(host::FileSystem& fileSystem, std::string_view first, std::string_view second) {
  return host::sameNameText(first, second) || fileSystem.sameFileSystemObject(first, second) ||
         host::sameNameText(fileSystem.absolutePath(first), fileSystem.absolutePath(second));
}

int runOnState(RunState& state, const std::vector<std::string>& arguments) {
  const std::vector<std::string> words = commandLineWords(arguments);
  return runToItsEnd(state, [&] { return runSequence(state, words); });
}

int extractOnState(RunState& state) {
  return runToItsEnd(state, [&] { return extractNodelist(state); });
}

int runKrelNl(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      host::writeStandardOutput(helpText());
      return kExitSuccess;
    }
    if (argument == "--version") {
      host::writeStandardOutput(kVersionText);
      return kExitSuccess;
    }
  }
  const bool asksForArchives =
      std::find(arguments.begin(), arguments.end(), "--archives") != arguments.end();
  if (asksForArchives && !archives::canReadArchives()) {
    host::writeStandardError("krelnl: --archives is not available in this build\n");
    return kExitInvalidOptions;
  }
  // No nodelist file may take the place of a standard descriptor the process lacks.
  host::openMissingStandardDescriptors();
  host::installRunSignals();
  // Throwing bad_alloc takes memory of its own; the report must not.
  host::installOutOfMemoryReport(kOutOfMemoryReport, kOutOfMemory);
  auto state = std::make_unique<RunState>();
  openConsole(state->console);
  const int status = runOnState(*state, arguments);
  closeConsole(state->console);
  return status;
}
