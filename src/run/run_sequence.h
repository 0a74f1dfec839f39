// SPDX-License-Identifier: MIT
// The program's entry and the order of a run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"

struct RunState;

// Runs KrelNl on the program's arguments (without its own name) with the host's files and
// terminal; the result is the exit status.
int runKrelNl(const std::vector<std::string>& arguments);

// Runs the sequence on the arguments with the state's file system and console as they are
// (a screen model only, unless the console was opened), and leaves the state as the run
// ended it; the result is the exit status. Refused words leave the state untouched (the
// caller says why: commandLineRefusal).
int runOnState(RunState& state, const std::vector<std::string>& arguments);

// The second half of a run on a state whose settings (directories normalised) and
// nodelist name are set: opens the files, extracts and ends as runOnState would.
int extractOnState(RunState& state);

// The directory ending in the host's separator ('/' on POSIX, '\' on Windows): unchanged
// when it already ends in it or in a backslash, else with the separator appended (an empty
// directory becomes the root).
std::string normaliseDirectory(std::string_view directory);

// True when two normalised directories name one directory: the same text, one object of
// the file system, or the same absolute path once "." and ".." are resolved (texts
// compared as the host compares names).
bool sameDirectory(host::FileSystem& fileSystem, std::string_view first, std::string_view second);
