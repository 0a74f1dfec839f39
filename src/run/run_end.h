// SPDX-License-Identifier: MIT
// The one end of a run. Every way a run can end is a RunOutcome, returned by the steps or
// made from the RunStop that one of them threw; endRun carries it out, so that the files'
// fate, the screen's last words, the log's record and the exit status are decided here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/run_stop.h"
#include "vocabulary/exit_status.h"

struct RunState;

// What ended the run.
enum class EndedBy {
  usageScreen,       // no command-line word: the usage screen is shown
  invalidOptions,    // a selection level that names nothing (0 to 3, 5)
  equalDirectories,  // the input and the output directory name one directory
  noNodelist,        // the input directory holds no nodelist
  extraction,        // the selection was extracted
  prematureEnd,      // the input ended before the selection was found
  crcError,          // --check-crc: the body fails the header's CRC
  nodediffFails,     // --diffs: a nodediff that matches the list does not apply to it
  outOfDate,         // --max-age: the list cut (its extract kept) is older than allowed
  checkClean,        // --check: the list has no error
  checkFaults,       // --check: the list has an error
  checkNotFound,     // --check: the selection is not in the list
  fileFailure,       // a file operation failed (a RunStop)
  userBreak,         // Ctrl-C (a RunStop)
};

struct RunOutcome {
  EndedBy endedBy = EndedBy::extraction;
  FileFailure failure;            // what failed, when endedBy is fileFailure
  std::uint16_t bodyCrc = 0;      // the body's CRC as read, when endedBy is crcError
  bool directoryMissing = false;  // noNodelist: the input directory does not exist
  int ageDays = 0;                // outOfDate: how old the list cut is
};

// How an end is told on the screen and in the log's end line.
enum class EndWords {
  none,          // the usage screen is the end (and a run without words has no log)
  finalMessage,  // the message at column 10 of row 23; the log's without its blanks
  cursorLine,    // the message at the cursor; the log's without its blanks
  report,        // the failure report on the standard output; the log's without its line end
  breakMark,     // "^C" at the cursor; the log's "break"
};

// What an end tells beyond its words, from the run's state: the log's end line and the
// standard error's line take it.
using EndDetail = std::string (*)(const RunState& state, const RunOutcome& outcome);

// One end of a run, as endRun carries it out; runEnds() holds one for each EndedBy, in its
// order.
struct RunEnd {
  EndedBy end;
  std::optional<ExitStatus> exit;  // none: the failed operation's number
  EndWords words;
  std::string_view message = {};  // the final message, or the line at the cursor
  bool finishesFiles = true;      // trailer, closes; a stop leaves the files as they are
  bool crcDecides = false;        // with --check-crc, a body that fails its CRC makes it 8
  bool givesNames = false;        // the new files take their names
  EndDetail detail = nullptr;     // beyond the words, in the log's end line
  EndDetail errorLine = nullptr;  // the standard error's words; none: no line
};

std::span<const RunEnd> runEnds();

// The outcome of a RunStop: its file failure, or the user's break.
RunOutcome stoppedBy(const RunStop& stop);

// The exit status of an outcome: 0, 1, 2, 3, 6, 7, 8, 9 and 255 as the table of exit codes has
// them, the failure's number for a file failure.
ExitStatus exitStatus(const RunOutcome& outcome);

// How the log's record tells the end: the final message without its leading blanks, the
// equal-directories message without its blanks, the failure report without its line end,
// or "break".
std::string endText(const RunOutcome& outcome);

// What a sysop needs to know of an end beyond its message, for the log's end line and the
// standard error: for 3 the selection and the input ("zone 2 region 99 not found in
// /srv/fido/in/NODELIST.122"), for 8 the input and both CRC values, for 9 the diff, the
// list and why ("/srv/fido/in/NODEDIFF.199 does not apply to NODELIST.198: C195 beyond the
// end of NODELIST.198"), for 7 the list's age ("NODELIST.353 is 21 days old, more than
// --max-age=14"); empty for the others.
// Paths are absolute, control bytes written as \xHH.
std::string endDetail(const RunState& state, const RunOutcome& outcome);

// The line that a failing end writes to the standard error when nobody sees the screen:
// "krelnl: " and what happened (the detail, the directory, or for a failure report the
// operation, the file and the host's reason) and " (exit N)"; empty for 0 and a break.
std::string failureLine(const RunState& state, const RunOutcome& outcome);

// Ends the run from its outcome; the result is the run's exit status. An end that the
// selection or the options decide first finishes the files: with --check-crc the input is
// read to its end (a body that fails its CRC makes 0 and 3 into 8), the output gets its
// trailer, and the output, the input and the comments file are closed; a complete extract
// then gives the new files their names, unless a break is pending then (255, both names
// keep their bytes). A stop leaves the files as they are; a mapped input that faulted
// (SIGBUS) ends the run with 162 at 0001:0002 whatever came after. Then the screen: the
// final message at column 10 of row 23 (the cursor left at column 1 of row 24), the
// equal-directories message at the cursor, the failure report on the standard output (on
// a line of its own), or "^C". A failure while finishing ends the run with its report
// instead, a break noticed at the final message as a break (the names already taken). What
// has not taken its name is removed, and with -L the record is written last; a failure of
// the log is its own end, with its report, unless the run already ends with one. Last, a
// failing end that nobody sees on the terminal writes its failureLine to the standard error.
ExitStatus endRun(RunState& state, RunOutcome outcome);

// Runs the steps, which return the run's outcome, and ends the run from it or from the
// RunStop that they threw; the result is the exit status.
template <typename Steps>
ExitStatus runToItsEnd(RunState& state, Steps steps) {
  RunOutcome outcome;
  try {
    outcome = steps();
  } catch (const RunStop& stop) {
    outcome = stoppedBy(stop);
  }
  return endRun(state, outcome);
}
