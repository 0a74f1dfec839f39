// SPDX-License-Identifier: MIT
// --diffs: the chosen list brought up to date with the input directory's nodediffs before
// the cut. Each result is written beside the list under a temporary name, synced and
// checked, and takes its name as soon as it is complete; the cut is made from the last.
#pragma once

#include <optional>

#include "run/run_end.h"

struct RunState;

// On a state whose nodelist is chosen: applies the diffs that match it, one after the
// other, and makes the last result the nodelist to cut. The outcome that ends the run when
// a diff does not apply (the results before it kept); nothing when the cut follows. A
// failed file operation (the diff 5, the result 6, the list 1) or a break throws its
// RunStop, and the result being written is removed.
std::optional<RunOutcome> applyDiffs(RunState& state);
