// SPDX-License-Identifier: MIT
// The one state of a run: settings, files, the chosen name, the counters, the scanners'
// done flags, the console, the log and the file system the run works on.
#pragma once

#include "console/console.h"
#include "extract/nodelist_files.h"
#include "extract/section_scanners.h"
#include "host/file_system.h"
#include "records/chosen_nodelist.h"
#include "records/node_counters.h"
#include "records/run_settings.h"
#include "run/run_log.h"

struct RunState {
  // The file system is named when the state is made: the program's is the host's, a
  // test's the one in memory, and none is taken by default.
  explicit RunState(host::FileSystem& runsOn) : fileSystem(runsOn) {}

  host::FileSystem& fileSystem;
  RunSettings settings;
  NodelistFiles files;
  ChosenNodelist nodelist;
  NodeCounters counters;
  ScannerFlags done;
  Console console;
  RunLog log;
};
