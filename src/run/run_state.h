// The one state of a run: settings, files, the chosen name, the counters, the scanners'
// done flags, the console and the file system the run works on.
#pragma once

#include <string>

#include "console/console.h"
#include "extract/nodelist_files.h"
#include "extract/section_scanners.h"
#include "platform/file_system.h"
#include "records/node_counters.h"
#include "records/run_settings.h"

struct RunState {
  RunSettings settings;
  NodelistFiles files;
  std::string nodelistName;
  NodeCounters counters;
  ScannerFlags done;
  Console console;
  platform::FileSystem* fileSystem = &platform::hostFileSystem();
};
