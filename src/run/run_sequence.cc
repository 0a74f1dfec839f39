// SPDX-License-Identifier: MIT
#include "run/run_sequence.h"

#include <memory>

#include "archives/archive_reader.h"
#include "check/check_rules.h"
#include "console/screens.h"
#include "discover/newest_nodelist.h"
#include "files/file_failure.h"
#include "files/file_names.h"
#include "host/process.h"
#include "host/signals.h"
#include "krelnl_version.h"
#include "records/run_stop.h"
#include "run/apply_diffs.h"
#include "run/check_nodelist.h"
#include "run/command_line.h"
#include "run/directories.h"
#include "run/extract_nodelist.h"
#include "run/help_text.h"
#include "run/run_end.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "run/word_files.h"

namespace {

constexpr std::string_view kVersionText = "KrelNl v" KRELNL_SHOWN_VERSION "\n";

std::string joinedWords(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// The run's steps in their order, up to the outcome that endRun carries out.
RunOutcome runSequence(RunState& state, const std::vector<std::string>& words) {
  Console& console = state.console;
  host::FileSystem& fileSystem = state.fileSystem;
  RunSettings& settings = state.settings;
  parseCommandLine(settings, words, fileSystem.currentDirectory());
  // A checking run draws nothing: its findings go to the standard output.
  const bool checking = settings.checkList;
  if (!checking) showBanner(console);
  if (words.empty()) {
    showUsage(console);
    return {EndedBy::usageScreen, {}};
  }
  normaliseDirectories(settings);
  if (settings.writeLog) openRunLog(state, joinedWords(words));
  // A check takes the whole list at level 0.
  const bool wholeList = checking && settings.selectionLevel == 0;
  if (isRefusedLevel(settings.selectionLevel) && !wholeList) {
    return {EndedBy::invalidOptions, {}};
  }
  if (!checking && sameDirectory(fileSystem, settings.inputDir, settings.outputDir)) {
    return {EndedBy::equalDirectories, {}};
  }
  if (!checking) showSettings(console, settings);
  // A run that reads archives fails as at an archive that cannot be read where the build's
  // archive readers cannot be loaded, before anything of the input is read.
  if (settings.readArchives) {
    std::string modulePath;
    if (const Status failure = archives::loadArchiveReaders(modulePath)) {
      failFileOperation(failure, FileRole::input, FileOperation::read, modulePath);
    }
  }
  const std::optional<ChosenNodelist> nodelist = findNewestNodelist(
      fileSystem, settings.inputDir, settings.readArchives, listBaseName(settings));
  if (!nodelist) {
    RunOutcome none{EndedBy::noNodelist, {}};
    none.directoryMissing =
        fileSystem.examineEntry(settings.inputDir).kind == host::EntryKind::absent;
    return none;
  }
  state.nodelist = *nodelist;
  state.nodelist.outputName =
      outputNameFor(nodelist->name, listBaseName(settings).size(), settings.outName);
  if (settings.applyDiffs) {
    if (const std::optional<RunOutcome> end = applyDiffs(state)) return *end;
  }
  if (checking) return checkNodelist(state);
  showChosenFiles(console, settings, state.nodelist);
  return extractNodelist(state);
}

}  // namespace

ExitStatus runOnState(RunState& state, const std::vector<std::string>& arguments) {
  const ExpandedWords expanded = expandWordFiles(state.fileSystem, commandLineWords(arguments));
  const std::vector<std::string>& words = expanded.words;
  if (!commandLineRefusal(words, expanded.refusal, expanded.refusalAt).empty()) {
    return kExitInvalidOptions;
  }
  return runToItsEnd(state, [&] { return runSequence(state, words); });
}

ExitStatus runKrelNl(const std::vector<std::string>& arguments) {
  // The words files are read once, before anything else looks at the words.
  const ExpandedWords expanded =
      expandWordFiles(host::hostFileSystem(), commandLineWords(arguments));
  const std::vector<std::string>& words = expanded.words;
  if (const Option* hostWord = firstHostWord(words)) {
    host::writeStandardOutput(hostWord->word == "--help"          ? helpText()
                              : hostWord->word == "--check-rules" ? checkRulesText()
                                                                  : std::string(kVersionText));
    return kExitSuccess;
  }
  RunSettings asked;
  parseCommandLine(asked, words, {});
  if (asked.readArchives && !archives::canReadArchives()) {
    host::writeStandardError(
        "krelnl: " + std::string(optionSetting(&RunSettings::readArchives).word) +
        " is not available in this build\n");
    return kExitInvalidOptions;
  }
  // Nothing is drawn, read or written for a command line that is refused.
  const std::string refusal = commandLineRefusal(words, expanded.refusal, expanded.refusalAt);
  if (!refusal.empty()) {
    host::writeStandardError(refusal);
    return kExitInvalidOptions;
  }
  // No nodelist file may take the place of a standard descriptor the process lacks.
  host::openMissingStandardDescriptors();
  host::installRunSignals();
  // Throwing bad_alloc takes memory of its own; the report must not. A mapped input that
  // shrinks under the reader cannot fail a call: it raises a signal, which the next read
  // of the input turns into a failed read, so that the run ends through its own end; the
  // report stands for a signal from anywhere else.
  host::installOutOfMemoryReport(outOfMemoryText(), kExitOutOfMemory);
  host::installInputFaultReport(
      runtimeErrorText({kDeviceFault, FileRole::input, FileOperation::read}), kDeviceFault);
  auto state = std::make_unique<RunState>(host::hostFileSystem());
  if (asked.checkList) {
    // No terminal is taken: the screen is a model that nothing draws.
    state->console.screen = makeScreen(kScreenColumns, kScreenRows);
    state->console.shown = state->console.screen.cells;
  } else {
    openConsole(state->console);
  }
  const ExitStatus status = runToItsEnd(*state, [&] { return runSequence(*state, words); });
  closeConsole(state->console);
  return status;
}
