// SPDX-License-Identifier: MIT
// The controlling terminal, written through its own device and never through the
// standard output. A process without one (cron, a pipe), or started in the background of
// its terminal, gets `present == false` and leaves the terminal alone for its whole run.
#pragma once

#include <string_view>

namespace host {

struct TerminalInfo {
  bool present = false;
  int columns = 0;
  int rows = 0;
  bool utf8 = false;  // the locale's character set is UTF-8
};

// Opens the controlling terminal and turns its echo off, so that typed keys (and the
// driver's own "^C") do not draw over the screen; closeTerminal restores it.
TerminalInfo openTerminal();

// The terminal's size now; 0 by 0 when it cannot be read.
TerminalInfo terminalSize();

// Writes bytes to the terminal while the run is in its foreground; errors are ignored,
// the screen is only a view.
void writeTerminal(std::string_view bytes);

// Throws away typed input that has not been read yet.
void discardTerminalInput();

// Gives the terminal back the settings it had; safe inside a signal handler.
void restoreTerminalSettings();

// Turns the echo off again after a stop, when the run has the terminal's foreground; safe
// inside a signal handler.
void reapplyTerminalSettings();

// Leaves the terminal's cursor at column 1 of row 24 (the last row of a smaller terminal),
// where a run that a signal ends or stops leaves it for the shell's prompt; safe inside a
// signal handler.
void leaveCursorForTheShell();

// True when the standard error is the terminal that the screen is drawn on.
bool standardErrorIsTheTerminal();

// Restores the terminal's settings, when the run has its foreground, and closes it.
void closeTerminal();

}  // namespace host
