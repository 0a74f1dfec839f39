#include "run/run_sequence.h"

#include <filesystem>
#include <memory>

#include "console/screens.h"
#include "discover/newest_nodelist.h"
#include "extract/section_scanners.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "run/exit_codes.h"
#include "run/finish_run.h"
#include "run/run_state.h"

namespace {

constexpr std::string_view kVersionText = "KrelNl v2.00\n";
constexpr std::string_view kEqualDirectories =
    " Error 2 - Input Nodelist And Output Nodelist Directories Must Be Different ";

bool refusedLevel(SelectionLevel level) { return level <= 3 || level == 5; }

std::string lexicalAbsolute(std::string_view directory, std::string_view currentDirectory) {
  std::string path = platform::hostPath(directory);
  if (path.empty() || path.front() != '/') path = std::string(currentDirectory) + "/" + path;
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

void runSequence(RunState& state, const std::vector<std::string>& words) {
  showBanner(state);
  if (words.empty()) {
    showUsage(state);
    platform::endProcess(kExitSuccess);
  }
  RunSettings& settings = state.settings;
  const std::string currentDirectory = platform::currentDirectory();
  parseCommandLine(settings, words, currentDirectory);
  if (refusedLevel(settings.selectionLevel)) finishRun(state, kExitInvalidOptions);
  settings.inputDir = normaliseDirectory(settings.inputDir);
  settings.outputDir = normaliseDirectory(settings.outputDir);
  if (sameDirectory(settings.inputDir, settings.outputDir, currentDirectory)) {
    consoleWriteLine(state.console, kEqualDirectories);
    presentConsole(state.console);
    platform::endProcess(kExitInvalidOptions);
  }
  showSettings(state);
  findNewestNodelist(state);
  if (settings.writeComments) settings.commentsDir = normaliseDirectory(settings.commentsDir);
  showChosenFiles(state);
  openNodelistFiles(state);
  if (settings.displayProgress) showProgressLabels(state);
  copyHeaderLine(state);
  extractSelection(state);
  if (settings.displayStatistics) showStatistics(state);
  finishRun(state, kExitSuccess);
}

}  // namespace

std::string normaliseDirectory(std::string_view directory) {
  std::string normal(directory);
  if (normal.empty() || normal.back() != '\\') normal += '\\';
  return normal;
}

bool sameDirectory(std::string_view first, std::string_view second,
                   std::string_view currentDirectory) {
  return first == second || platform::sameFileSystemObject(first, second) ||
         lexicalAbsolute(first, currentDirectory) == lexicalAbsolute(second, currentDirectory);
}

int runKrelNl(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--help") {
      platform::writeStandardOutput(usageText());
      return kExitSuccess;
    }
    if (argument == "--version") {
      platform::writeStandardOutput(kVersionText);
      return kExitSuccess;
    }
  }
  const std::vector<std::string> words = commandLineWords(arguments);
  auto state = std::make_unique<RunState>();
  state->files.input.heldLine.reserve(kCurrentLineMax);
  platform::installBreakHandler();
  platform::installInputFaultReport(
      runtimeErrorText(platform::kDeviceFault, static_cast<unsigned>(FileId::input),
                       static_cast<unsigned>(FileOperation::read)),
      platform::kDeviceFault);
  openConsole(state->console);
  int status = kExitSuccess;
  try {
    runSequence(*state, words);
  } catch (const platform::ProcessExit& end) {
    status = end.status;
  }
  if (status == kExitBreak) flushOutputQuietly(state->files);
  closeConsole(state->console);
  return status;
}
