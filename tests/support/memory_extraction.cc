// SPDX-License-Identifier: MIT
#include "memory_extraction.h"

#include <algorithm>
#include <cassert>
#include <tuple>

#include "memory_file_system.h"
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
      {settings.suppressRegion, "+R"},    {settings.writeOwnCrc, "--crc"},
      {settings.checkCrc, "--check-crc"},
  };
  for (const auto& [set, word] : flags) {
    if (set) words.emplace_back(word);
  }
  if (settings.writeLog) words.push_back("-L" + settings.logDir);
  return words;
}

ExtractionResult extractInMemory(std::string_view input, const RunSettings& settings,
                                 const MemoryFiles& files) {
  MemoryFileSystem fileSystem;
  fileSystem.addFile(kMemoryInput, input);
  fileSystem.faults = files.faults;
  fileSystem.onCall = files.onCall;
  fileSystem.blockSize = files.blockSize;
  fileSystem.addDirectory("/out");
  fileSystem.addDirectory("/cmt");
  if (!files.previousOutput.empty()) fileSystem.addFile(kMemoryOutput, files.previousOutput);
  if (!files.previousComments.empty()) fileSystem.addFile(kMemoryComments, files.previousComments);
  RunState state;
  state.fileSystem = &fileSystem;
  state.files.output.buffer.resize(files.bufferSize);
  state.files.comments.buffer.resize(files.bufferSize);
  ExtractionResult result;
  if (files.wholeRun) {
    result.exitCode = runOnState(state, wordsFor(settings));
  } else {
    state.settings = settings;
    state.settings.inputDir = "/in\\";
    state.settings.outputDir = "/out\\";
    state.settings.commentsDir = "/cmt\\";
    state.nodelist = ChosenNodelist{"NODELIST.001", "NODELIST.001", std::nullopt};
    result.exitCode = extractOnState(state);
  }
  for (auto [name, written, after, directory] :
       {std::tuple{kMemoryOutput, &result.output, &result.outputName, &result.outputDirectory},
        {kMemoryComments, &result.comments, &result.commentsName, &result.commentsDirectory}}) {
    *after = fileSystem.contents(name);
    const auto discarded = fileSystem.discarded.find(name);
    const bool made = std::find(fileSystem.created.begin(), fileSystem.created.end(), name) !=
                      fileSystem.created.end();
    *written = discarded != fileSystem.discarded.end() ? discarded->second : made ? *after : "";
    const std::string path = name;
    *directory = fileSystem.listDirectory(path.substr(0, path.find_last_of('/')));
  }
  result.counters = state.counters;
  result.zoneDone = state.done.zoneDone;
  result.regionDone = state.done.regionDone;
  result.netDone = state.done.netDone;
  result.screen = std::move(state.console.screen);
  return result;
}
