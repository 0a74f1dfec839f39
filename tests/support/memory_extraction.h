// SPDX-License-Identifier: MIT
// Runs a whole run of KrelNl inside the test's process, on files in memory: the nodelist
// in /in, the output in /out, the comments file in /cmt, the console a screen model.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "extract/cut_sink.h"
#include "memory_file_system.h"
#include "records/node_counters.h"
#include "records/run_settings.h"

struct ExtractionResult {
  int exitCode = -1;
  // What the run wrote for the output and the comments file, whether or not the files took
  // their names in the end.
  std::string output;
  std::string comments;
  // What the two names hold after the run, and the names the directories hold.
  std::string outputName;
  std::string commentsName;
  std::vector<std::string> outputDirectory;
  std::vector<std::string> commentsDirectory;
  bool outputHoldsNewBytes = false;  // as the run knows it, for its log
  NodeCounters counters;
  bool zoneDone = false;
  bool regionDone = false;
  bool netDone = false;
  Screen screen;
};

// The command-line words that select what `settings` holds (a zone, a region or a net), with
// -I/in -O/out and, with -C, -C/cmt.
std::vector<std::string> wordsFor(const RunSettings& settings);

// The paths of the run's files in memory.
constexpr const char* kMemoryInput = "/in/NODELIST.001";
constexpr const char* kMemoryOutput = "/out/NODELIST.001";
constexpr const char* kMemoryComments = "/cmt/Nodelist.Cmt";

// How the files in memory behave: the size of the output buffers, of the input's blocks,
// and the file operations that fail.
struct MemoryFiles {
  // The whole run from its command-line words, or only its second half (opening the files
  // to the end) on the settings as they stand, which the fuzzer runs many times faster.
  bool wholeRun = true;
  size_t bufferSize = 4096;
  size_t blockSize = 64 * 1024;
  std::vector<MemoryFileSystem::Fault> faults;
  // What the output and comments names hold before the run: a previous extract.
  std::string previousOutput;
  std::string previousComments;
  std::function<void(FileCall, const std::string&)> onCall;
  bool outputNameFixed = false;  // the output's name may not be replaced: copied over
};

// Extracts from `input` as a run with these settings would.
ExtractionResult extractInMemory(std::string_view input, const RunSettings& settings,
                                 const MemoryFiles& files = {});

// What the scanners alone cut from an input whose first line is the header: the extract's
// lines after the header (no trailer), the counters, and whether every section was found.
struct DirectCut {
  std::string output;
  NodeCounters counters;
  bool complete = false;
};

// Cuts `input` in memory with the extract and counting receivers and then `alsoTo`; with
// `byLine` the extract and the counters take the runs line by line. The input comes in
// blocks of `blockSize` bytes.
DirectCut cutDirectly(std::string_view input, const RunSettings& settings,
                      std::vector<CutReceiver> alsoTo = {}, bool byLine = false,
                      size_t blockSize = size_t{64} * 1024);
