// SPDX-License-Identifier: MIT
// The second half of a run, from the open of the nodelist files to the end of the
// selection. The run sequence calls it once the nodelist is chosen; the tests' runs in
// memory call it on settings that they set themselves.
#pragma once

#include "run/run_end.h"

struct RunState;

// On a state whose settings (directories normalised) and nodelist are set: opens the files,
// copies the header, extracts the selection and shows the statistics (-S); the result is
// the extraction or the premature end, which endRun carries out. A failed file operation or
// a break throws its RunStop.
RunOutcome extractNodelist(RunState& state);
