// Runs a whole run of KrelNl inside the test's process, on files in memory: the nodelist
// in /in, the output in /out, the comments file in /cmt, the console a screen model.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "records/node_counters.h"
#include "records/run_settings.h"

struct ExtractionResult {
  int exitCode = -1;
  std::string output;
  std::string comments;
  NodeCounters counters;
  bool zoneDone = false;
  bool regionDone = false;
  bool netDone = false;
  Screen screen;
};

// The command-line words that select what `settings` holds (levels 4, 6, 7 and 8), with
// -I/in -O/out and, with -C, -C/cmt.
std::vector<std::string> wordsFor(const RunSettings& settings);

// Extracts from `input` as a run with these settings would, writing through output buffers
// of `bufferSize` bytes.
ExtractionResult extractInMemory(std::string_view input, const RunSettings& settings,
                                 size_t bufferSize = 4096);
