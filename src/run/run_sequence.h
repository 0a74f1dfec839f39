// SPDX-License-Identifier: MIT
// The program's entry and the order of a run.
#pragma once

#include <string>
#include <vector>

#include "vocabulary/exit_status.h"

struct RunState;

// Runs KrelNl on the program's arguments (without its own name) with the host's files and
// terminal; the result is the exit status.
ExitStatus runKrelNl(const std::vector<std::string>& arguments);

// Runs the sequence on the arguments with the state's file system and console as they are
// (a screen model only, unless the console was opened), and leaves the state as the run
// ended it; the result is the exit status. Refused words leave the state untouched (the
// caller says why: commandLineRefusal).
ExitStatus runOnState(RunState& state, const std::vector<std::string>& arguments);
