// SPDX-License-Identifier: MIT
// The checking run (--check): the chosen list read whole, its selection's lines checked,
// each fault and the summary on the standard output. Nothing is written to a file.
#pragma once

#include "run/run_end.h"

struct RunState;

// Checks the list that the run chose; the outcome is clean (0), faulty (6) or, when the
// selection is not in the list, the selection not found (3).
RunOutcome checkNodelist(RunState& state);
