#include "memory_extraction.h"

#include <unistd.h>

#include "extract/nodelist_files.h"
#include "extract/section_scanners.h"
#include "platform/process.h"
#include "run/exit_codes.h"
#include "run/finish_run.h"
#include "run/run_state.h"

namespace {

std::string readAll(platform::HostFile file) {
  std::string text;
  ::lseek(file.descriptor, 0, SEEK_SET);
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.descriptor, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

}  // namespace

ExtractionResult extractInMemory(std::string_view input, const RunSettings& settings) {
  RunState state;
  state.settings = settings;
  state.console.screen = makeScreen(kScreenColumns, kScreenRows);
  platform::HostFile in = platform::createMemoryFile();
  platform::writeBytes(in, input.data(), input.size());
  platform::rewindFile(in);
  // Duplicates survive the run's own closing, so the results can be read afterwards.
  const platform::HostFile out = platform::createMemoryFile();
  const platform::HostFile comments = platform::createMemoryFile();
  startInput(state.files.input, in);
  state.files.inputOpen = true;
  startOutput(state.files.output, platform::HostFile{::dup(out.descriptor)}, FileId::output);
  state.files.outputOpen = true;
  if (settings.writeComments) {
    startOutput(state.files.comments, platform::HostFile{::dup(comments.descriptor)},
                FileId::comments);
    state.files.commentsOpen = true;
  }
  ExtractionResult result;
  try {
    copyHeaderLine(state);
    extractSelection(state);
    finishRun(state, kExitSuccess);
  } catch (const platform::ProcessExit& end) {
    result.exitCode = end.status;
  }
  result.output = readAll(out);
  result.comments = readAll(comments);
  result.counters = state.counters;
  result.zoneDone = state.zoneDone;
  result.regionDone = state.regionDone;
  result.netDone = state.netDone;
  for (int descriptor :
       {out.descriptor, comments.descriptor, state.files.input.handle.descriptor,
        state.files.output.handle.descriptor, state.files.comments.handle.descriptor}) {
    if (descriptor >= 0) ::close(descriptor);
  }
  return result;
}
