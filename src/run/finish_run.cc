#include "run/finish_run.h"

#include <cstdio>
#include <string_view>

#include "platform/process.h"
#include "run/exit_codes.h"
#include "run/run_state.h"

namespace {

constexpr std::string_view kTrailerLine = ";";

std::string_view finalMessage(unsigned char exitCode) {
  switch (exitCode) {
    case kExitSuccess: return "   -=> Nodelist Krelped, Hacked & Slashed Succesfully <=-";
    case kExitNoNodelist: return "       Input Nodelist Not Found In Specifed Directory";
    case kExitInvalidOptions: return "                Invalid Options on -Z -R -N";
    case kExitPrematureEnd: return "                   Premature End Of File";
    default: return {};
  }
}

}  // namespace

void finishRun(RunState& state, unsigned char exitCode) {
  NodelistFiles& files = state.files;
  if (files.outputOpen) {
    writeLine(state, files.output, kTrailerLine);
    closeOutputFile(state, files.output);
  }
  if (files.inputOpen) closeInputFile(state);
  if (files.commentsOpen) closeOutputFile(state, files.comments);
  moveCursor(state.console, 10, 23);
  const std::string_view message = finalMessage(exitCode);
  if (!message.empty()) consoleWrite(state.console, message);
  moveCursor(state.console, 1, 24);
  presentConsole(state.console);
  platform::endProcess(exitCode);
}

std::string runtimeErrorText(int failure, unsigned file, unsigned operation) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", failure, file,
                operation);
  return text;
}

void reportFileFailure(RunState& state, int failure, unsigned file, unsigned operation) {
  presentConsole(state.console);
  platform::writeStandardOutput(runtimeErrorText(failure, file, operation));
  platform::endProcess(static_cast<unsigned char>(failure));
}
