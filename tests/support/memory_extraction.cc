// SPDX-License-Identifier: MIT
#include "memory_extraction.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <tuple>
#include <utility>

#include "extract/cut_receivers.h"
#include "extract/nodelist_files.h"
#include "extract/section_scanners.h"
#include "files/line_reader.h"
#include "host/block_source.h"
#include "memory_file_system.h"
#include "run/command_line.h"
#include "run/extract_nodelist.h"
#include "run/run_end.h"
#include "run/run_sequence.h"
#include "run/run_state.h"

std::vector<std::string> wordsFor(const RunSettings& settings) {
  std::vector<std::string> words = {"-I/in", "-O/out"};
  const SelectionLevel level = settings.selectionLevel;
  assert(!isRefusedLevel(level) && level <= kNetLevel && "a level that the words cannot give");
  for (const Option& option : optionTable()) {
    const std::string word(option.word);
    switch (option.kind) {
      case OptionKind::selection:
        if ((level & option.level) != 0) words.push_back(word + settings.*option.text);
        break;
      case OptionKind::name:
      case OptionKind::file:
        if (!(settings.*option.text).empty()) words.push_back(word + settings.*option.text);
        break;
      case OptionKind::days:
        if (settings.*option.days != 0)
          words.push_back(word + std::to_string(settings.*option.days));
        break;
      case OptionKind::optionalDirectory:
        // The comments go to the directory in memory that is made for them.
        if (settings.*option.flag) {
          words.push_back(word + (option.flag == &RunSettings::writeComments
                                      ? std::string("/cmt")
                                      : settings.*option.text));
        }
        break;
      case OptionKind::flag:
        if (settings.*option.flag) words.push_back(word);
        break;
      case OptionKind::directory:  // -I/in and -O/out, above
      case OptionKind::wordsFile:
      case OptionKind::hostWord: break;
    }
  }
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
  if (files.outputNameFixed) fileSystem.fixedNames.emplace_back(kMemoryOutput);
  RunState state(fileSystem);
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
    result.exitCode = runToItsEnd(state, [&] { return extractNodelist(state); });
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
  result.outputHoldsNewBytes = state.files.output.holdsNewBytes;
  result.counters = state.counters;
  result.zoneDone = state.done.zoneDone;
  result.regionDone = state.done.regionDone;
  result.netDone = state.done.netDone;
  result.screen = std::move(state.console.screen);
  return result;
}

DirectCut cutDirectly(std::string_view input, const RunSettings& settings,
                      std::vector<CutReceiver> alsoTo, bool byLine, size_t blockSize) {
  MemoryFileSystem fileSystem;
  fileSystem.blockSize = blockSize;
  fileSystem.addFile("/in", input);
  host::CreatedFile created;
  fileSystem.createForWriting("/out", {}, created);
  OutputFile output;
  startOutput(output, fileSystem, created.handle, FileRole::output, 4096);
  host::OpenSource source;
  if (host::openFileSource(fileSystem, "/in", source)) return {};
  LineReader reader;
  startLineReader(reader, std::move(source));
  readNextLine(reader);  // the header
  DirectCut cut;
  std::vector<CutReceiver> receivers = {extractReceiver(output), countingReceiver(cut.counters)};
  for (CutReceiver& receiver : receivers) receiver.takesRunsByLine = byLine;
  for (CutReceiver& receiver : alsoTo) receivers.push_back(std::move(receiver));
  CutSink sink = makeCutSink(settings, std::move(receivers));
  ScannerFlags done;
  cut.complete = extractSelection(reader, settings, sink, done);
  closeOutputFile(output);
  // Where the bytes were written until they take their name.
  cut.output = fileSystem.contents(created.temporaryPath.empty() ? "/out" : created.temporaryPath);
  return cut;
}
