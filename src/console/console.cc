// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <string>

#include "console/glyphs.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "records/run_stop.h"

namespace {

constexpr auto kPresentInterval = std::chrono::milliseconds(20);
// Where the cursor stands after an end, for the shell's prompt.
constexpr int kShellRow = 24;

void appendCursorPosition(std::string& out, int column, int row) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

void presentIfDue(Console& console) {
  constexpr unsigned kWritesPerClockRead = 32;
  if (!console.hasTerminal || ++console.writesSinceClock < kWritesPerClockRead) return;
  console.writesSinceClock = 0;
  if (std::chrono::steady_clock::now() - console.lastPresent >= kPresentInterval) {
    presentConsole(console);
  }
}

// Acts on a noted Ctrl-C: the write that noticed it has been made, the rest of the run
// is not. The run's end shows the break.
void takeBreakIfRequested() {
  if (host::breakRequested()) throw RunStop{UserBreak{}};
}

}  // namespace

void openConsole(Console& console) {
  const host::TerminalInfo terminal = host::openTerminal();
  console.hasTerminal = terminal.present;
  console.utf8 = terminal.utf8;
  console.terminalColumns = terminal.columns > 0 ? terminal.columns : kScreenColumns;
  console.terminalRows = terminal.rows > 0 ? terminal.rows : kScreenRows;
  console.screen = makeScreen(console.terminalColumns, console.terminalRows);
  console.shown = console.screen.cells;
}

void closeConsole(Console& console) {
  if (!console.hasTerminal) return;
  presentConsole(console);
  host::closeTerminal();
  console.hasTerminal = false;
}

void clearScreen(Console& console) {
  blankScreen(console.screen);
  console.clearPending = true;
  presentIfDue(console);
}

void moveCursor(Console& console, int column, int row) { placeCursor(console.screen, column, row); }

void clearToEndOfLine(Console& console) { blankToEndOfRow(console.screen); }

void consoleWrite(Console& console, std::string_view text) {
  putText(console.screen, text);
  presentIfDue(console);
  takeBreakIfRequested();
}

void consoleWriteLine(Console& console, std::string_view text) {
  putText(console.screen, text);
  putText(console.screen, "\r\n");
  presentIfDue(console);
  takeBreakIfRequested();
}

void showBreak(Console& console) {
  host::discardTerminalInput();
  putText(console.screen, "^C\r\n");
  placeCursor(console.screen, 1, kShellRow);
  presentConsole(console);
}

void yieldScreen(Console& console) {
  if (console.hasTerminal && console.screen.cursorColumn != 1) putText(console.screen, "\r\n");
  presentConsole(console);
  host::restoreTerminalSettings();
}

void presentConsole(Console& console) {
  console.lastPresent = std::chrono::steady_clock::now();
  if (!console.hasTerminal) return;
  // A new size, or a run that goes on after a stop: the model, which keeps its size, is
  // shown again from the top-left corner, as much of it as fits.
  if (host::takeRedrawRequest()) {
    const host::TerminalInfo size = host::terminalSize();
    if (size.columns > 0 && size.rows > 0) {
      console.terminalColumns = size.columns;
      console.terminalRows = size.rows;
    }
    console.clearPending = true;
  }
  const Screen& screen = console.screen;
  std::string out;
  if (console.clearPending) {
    out += "\x1b[H\x1b[2J";
    std::fill(console.shown.begin(), console.shown.end(), ' ');
    console.shownColumn = 1;
    console.shownRow = 1;
    console.clearPending = false;
  }
  const int visibleRows = std::min(screen.rows, console.terminalRows);
  const int visibleColumns = std::min(screen.columns, console.terminalColumns);
  for (int row = 1; row <= visibleRows; ++row) {
    const size_t start = cellIndex(screen, 1, row);
    const auto first = screen.cells.begin() + static_cast<std::ptrdiff_t>(start);
    if (std::equal(first, first + visibleColumns,
                   console.shown.begin() + static_cast<std::ptrdiff_t>(start))) {
      continue;
    }
    appendCursorPosition(out, 1, row);
    for (int column = 0; column < visibleColumns; ++column) {
      out += glyphFor(screen.cells[start + static_cast<size_t>(column)], console.utf8);
    }
    std::copy(first, first + visibleColumns,
              console.shown.begin() + static_cast<std::ptrdiff_t>(start));
    console.shownColumn = 0;  // the terminal's cursor now stands after the row
  }
  const int column = std::min(screen.cursorColumn, visibleColumns);
  const int row = std::min(screen.cursorRow, visibleRows);
  if (column != console.shownColumn || row != console.shownRow) {
    appendCursorPosition(out, column, row);
    console.shownColumn = column;
    console.shownRow = row;
  }
  if (!out.empty()) host::writeTerminal(out);
}
