// SPDX-License-Identifier: MIT
// The one state of a run: settings, files, the chosen name, the counters, the scanners'
// done flags, the console, the log, what --diffs did and the file system the run works on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/list_check.h"
#include "console/console.h"
#include "exports/node_exports.h"
#include "extract/nodelist_files.h"
#include "extract/section_scanners.h"
#include "files/run_files.h"
#include "host/file_system.h"
#include "records/chosen_nodelist.h"
#include "records/node_counters.h"
#include "records/run_settings.h"
#include "run/run_log.h"
#include "vocabulary/status.h"

// What --diffs did, as the log and the error line tell it: each diff applied and the list
// it gave, or the diff that did not apply, the list it was tried on and why. Paths in the
// program's form.
struct AppliedDiff {
  std::string diffPath;
  std::string member;  // the diff's name in its archive, for an archived one
  std::string resultPath;
};
struct DiffRecord {
  std::vector<AppliedDiff> applied;
  std::string failedPath;
  std::string failedMember;
  std::string failedOn;  // the list's name
  std::string reason;
  // The archived diff being read, whose member a read failure (100) names.
  std::string readingMember;
  // When no candidate matched the list: how many diffs' names were left alone.
  std::optional<size_t> leftAlone;
  // The chosen list before any diff applied, when it is a plain file (--prune removes it).
  std::string firstList;
};

// A name that --prune removed, or failed to remove, as the log tells it.
struct PrunedName {
  std::string path;
  Status failure;
};

struct RunState {
  // The file system is named when the state is made: the program's is the host's, a
  // test's the one in memory, and none is taken by default.
  explicit RunState(host::FileSystem& runsOn) : fileSystem(runsOn) {}

  host::FileSystem& fileSystem;
  RunSettings settings;
  NodelistFiles files;
  RunFiles runFiles;  // every file the run reads and writes, which no create may be
  ChosenNodelist nodelist;
  NodeCounters counters;
  ScannerFlags done;
  Console console;
  RunLog log;
  DiffRecord diffs;
  // The year that the cut list's header dates it by, read with the header; none where the
  // header has no date.
  std::optional<int> cutHeaderYear;
  std::vector<PrunedName> pruned;
  BinkdTally binkd;  // what --binkd wrote and left out
  ListCheck check;   // --check: the findings' counts
};
