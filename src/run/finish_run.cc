// SPDX-License-Identifier: MIT
#include "run/finish_run.h"

#include <algorithm>
#include <string_view>

#include "host/process.h"
#include "host/terminal.h"
#include "records/exit_codes.h"
#include "run/run_state.h"

namespace {

constexpr std::string_view kTrailerLine = ";";

}  // namespace

std::string_view finalMessage(unsigned char exitCode) {
  switch (exitCode) {
    case kExitSuccess: return "   -=> Nodelist Krelped, Hacked & Slashed Succesfully <=-";
    case kExitNoNodelist: return "       Input Nodelist Not Found In Specifed Directory";
    case kExitInvalidOptions: return "                Invalid Options on -Z -R -N";
    case kExitPrematureEnd: return "                   Premature End Of File";
    case kExitCrcError: return "                     Nodelist CRC Error";
    case kExitNodediffFails: return "                  Nodediff Does Not Apply";
    default: return {};
  }
}

unsigned char finishRun(RunState& state, unsigned char exitCode) {
  NodelistFiles& files = state.files;
  // A damaged list is refused whether or not the selection was found in it.
  const bool selectionEnded = exitCode == kExitSuccess || exitCode == kExitPrematureEnd;
  if (files.inputOpen && files.input.sumsBody && selectionEnded &&
      files.headerCrc != std::uint32_t{readBodyCrcToEnd(files.input)}) {
    exitCode = kExitCrcError;
  }
  if (files.outputOpen) {
    writeLine(files.output, kTrailerLine);
    closeOutputFile(files.output);
  }
  if (files.inputOpen) closeInputFile(files);
  if (files.commentsOpen) closeOutputFile(files.comments);
  // Only a complete extract replaces the previous one; any other end leaves it in place.
  if (exitCode == kExitSuccess) giveOutputsTheirNames(files);
  moveCursor(state.console, 10, 23);
  const std::string_view message = finalMessage(exitCode);
  if (!message.empty()) consoleWrite(state.console, message);
  state.log.end = message.substr(std::min(message.find_first_not_of(' '), message.size()));
  moveCursor(state.console, 1, 24);
  presentConsole(state.console);
  return exitCode;
}

unsigned char reportFileFailure(RunState& state, const FileFailure& failure) {
  presentConsole(state.console);
  // The terminal shows the report as it would before the run.
  host::restoreTerminalSettings();
  host::writeStandardOutput(runtimeErrorText(failure));
  return static_cast<unsigned char>(failure.failure);
}
