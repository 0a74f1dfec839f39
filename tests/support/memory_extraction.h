// Runs the extraction pipeline of one run inside the test's process, on files in memory:
// the header line, the scanners and the common end, as the program runs them.
#pragma once

#include <string>
#include <string_view>

#include "extract/line_classifier.h"
#include "run/run_settings.h"

struct ExtractionResult {
  int exitCode = -1;
  std::string output;
  std::string comments;
  NodeCounters counters;
  bool zoneDone = false;
  bool regionDone = false;
  bool netDone = false;
};

// Extracts from `input` as a run with these settings would; the console is a model only.
ExtractionResult extractInMemory(std::string_view input, const RunSettings& settings);
