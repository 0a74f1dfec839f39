// SPDX-License-Identifier: MIT
// The console: the five screen operations on a screen model, drawn on the controlling
// terminal with ANSI sequences, and the keyboard break, which takes effect at the end of
// the next write: that write throws RunStop (a UserBreak), and the run's end shows it.
#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "console/screen.h"

struct Console {
  Screen screen;
  bool hasTerminal = false;
  bool utf8 = false;
  int terminalColumns = kScreenColumns;
  int terminalRows = kScreenRows;
  // What the terminal shows now, to send only the rows that changed.
  std::vector<unsigned char> shown;
  int shownColumn = 0;
  int shownRow = 0;
  bool clearPending = false;
  unsigned writesSinceClock = 0;  // the clock is read every few writes, not at each
  std::chrono::steady_clock::time_point lastPresent;
};

// Finds the controlling terminal and sizes the screen to it; without a terminal the
// screen is only a model and nothing is drawn.
void openConsole(Console& console);

// Brings the terminal up to date and gives it back its settings.
void closeConsole(Console& console);

void clearScreen(Console& console);
// A position outside the screen is ignored.
void moveCursor(Console& console, int column, int row);
void clearToEndOfLine(Console& console);
void consoleWrite(Console& console, std::string_view text);
void consoleWriteLine(Console& console, std::string_view text);

// Shows "^C" and a line end at the cursor, throwing typed input away: the break that ends
// the run. The cursor is then left at column 1 of row 24, as after every other end, where
// the shell's prompt does not overwrite the screen.
void showBreak(Console& console);

// Brings the terminal up to date and gives it back the settings it had before the run, so
// that a report written to the standard output at the cursor shows as it would then. On a
// terminal whose cursor is not at column 1, a line end is drawn first, so that the report
// starts on a line of its own.
void yieldScreen(Console& console);

// Draws whatever has changed since the last drawing, now. Writes are otherwise drawn in
// batches, at least every few tens of milliseconds.
void presentConsole(Console& console);
