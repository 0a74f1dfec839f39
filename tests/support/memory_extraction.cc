#include "memory_extraction.h"

#include <cassert>

#include "platform/memory_file_system.h"
#include "records/text.h"
#include "run/run_sequence.h"
#include "run/run_state.h"

std::vector<std::string> wordsFor(const RunSettings& settings) {
  std::vector<std::string> words = {"-I/in", "-O/out"};
  switch (settings.selectionLevel) {
    case 4: words.push_back("-Z" + settings.zoneText); break;
    case 6:
      words.push_back("-Z" + settings.zoneText);
      words.push_back("-R" + settings.regionText);
      break;
    case 7:
      words.push_back("-Z" + settings.zoneText);
      words.push_back("-R" + settings.regionText);
      words.push_back("-N" + settings.netText);
      break;
    case 8:
      words.push_back("-Z" + settings.zoneText);
      words.push_back("-Z" + settings.zoneText);
      break;
    default: assert(!"a level that the words cannot give");
  }
  const std::pair<bool, const char*> flags[] = {
      {settings.writeComments, "-C/cmt"}, {settings.removeHold, "-H"},
      {settings.removeDown, "-D"},        {settings.removePvt, "-P"},
      {settings.displayStatistics, "-S"}, {settings.displayProgress, "-U"},
      {settings.makeNlOption, "-1"},      {settings.suppressZone, "+Z"},
      {settings.suppressRegion, "+R"},
  };
  for (const auto& [set, word] : flags) {
    if (set) words.emplace_back(word);
  }
  return words;
}

ExtractionResult extractInMemory(std::string_view input, const RunSettings& settings,
                                 size_t bufferSize) {
  platform::MemoryFileSystem fileSystem;
  fileSystem.addFile("/in/NODELIST.001", input);
  fileSystem.addDirectory("/out");
  fileSystem.addDirectory("/cmt");
  RunState state;
  state.fileSystem = &fileSystem;
  state.files.outputBufferSize = bufferSize;
  ExtractionResult result;
  result.exitCode = runOnState(state, wordsFor(settings));
  result.output = fileSystem.contents("/out/NODELIST.001");
  result.comments = fileSystem.contents("/cmt/" + std::string(kCommentsFileName));
  result.counters = state.counters;
  result.zoneDone = state.done.zoneDone;
  result.regionDone = state.done.regionDone;
  result.netDone = state.done.netDone;
  result.screen = state.console.screen;
  return result;
}
