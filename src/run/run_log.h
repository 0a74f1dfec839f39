// SPDX-License-Identifier: MIT
// The log that -L keeps for runs that nobody watches (cron): Krel.Log, appended to, one
// run's lines written together at its end.
#pragma once

#include <string>
#include <string_view>

#include "host/file_system.h"

struct RunState;

constexpr std::string_view kLogFileName = "Krel.Log";

struct RunLog {
  bool open = false;
  host::FileHandle file;
  std::string words;  // the command words, as the log's first line of the run shows them
  std::string end;    // how the run ended: its final message, failure report or "break"
};

// Opens (creates when missing) Krel.Log in the log directory; a failure throws the log's
// FileFailure for its open (0004:0001).
void openRunLog(RunState& state, std::string_view words);

// Closes the log without writing to it.
void discardRunLog(RunState& state);

// Writes the run's lines (the words, the chosen input and output, the seven counters and
// the end with the exit status) and closes the log; the result is the exit status, which
// a failed write or close makes the log's failure unless the run ended with a report.
int closeRunLog(RunState& state, int status, bool endedByReport);
