// SPDX-License-Identifier: MIT
// The ways a run ends that the program decides, and the report of a failed file operation.
#pragma once

#include <string_view>

#include "records/run_end.h"

struct RunState;

// The final message of an exit code as the screen shows it; empty for codes without one.
std::string_view finalMessage(unsigned char exitCode);

// With --check-crc, first reads the input to its end and turns 0 or 3 into 8 when its
// body fails the header's CRC. Writes the trailer and closes the open nodelist files, shows the
// code's final message at column 10 of row 23 and leaves the cursor at column 1 of row 24; the
// result is the code, the run's exit status. A failed close throws its FileFailure, a break at the
// message its RunEnd.
unsigned char finishRun(RunState& state, unsigned char exitCode);

// Brings the screen up to date and writes the report to the standard output at its
// cursor, writing and closing nothing else; the result is the run's exit status.
unsigned char reportFileFailure(RunState& state, const FileFailure& failure);
