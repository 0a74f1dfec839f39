// SPDX-License-Identifier: MIT
// The log that -L keeps for runs that nobody watches (cron): Krel.Log, appended to, one
// run's lines written together at its end.
#pragma once

#include <string>
#include <string_view>

#include "host/file_system.h"
#include "vocabulary/exit_status.h"

struct RunState;

struct RunLog {
  bool open = false;
  host::FileHandle file;
  std::string words;  // the command words, as the log's first line of the run shows them
};

// Opens (creates when missing) Krel.Log in the (normalised) log directory; a failure throws
// the log's RunStop for its open (0004:0001).
void openRunLog(RunState& state, std::string_view words);

// Closes the log without writing to it.
void discardRunLog(RunState& state);

// When the log is open: writes the run's lines (the words, each diff applied with the list
// it gave, the chosen input and output,
// `outputNote` after the output's path, the seven counters, and `end` with the exit
// status) and closes the log. Every line is one record: control bytes of words and paths
// are written as \xHH. A failed write or close throws the log's RunStop (0004:0003 or
// 0004:0004), the log closed either way.
void closeRunLog(RunState& state, std::string_view end, ExitStatus status,
                 std::string_view outputNote = {});
