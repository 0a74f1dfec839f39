// The one state of a run: settings, files, the look-ahead line, the chosen name, the
// counters, the scanners' done flags and the console.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "extract/line_classifier.h"
#include "extract/nodelist_files.h"
#include "run/run_settings.h"

struct RunState {
  RunSettings settings;
  NodelistFiles files;
  std::string_view currentLine;
  std::string nodelistName;
  NodeCounters counters;
  bool zoneDone = false;
  bool regionDone = false;
  bool netDone = false;
  Console console;
};
