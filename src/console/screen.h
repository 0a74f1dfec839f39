// SPDX-License-Identifier: MIT
// A text screen in memory: cells of one byte, a cursor, and the wrap, scroll and blank
// rules of the console. Pure logic; the console draws it on the terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

struct Screen {
  int columns = kScreenColumns;
  int rows = kScreenRows;
  // Row-major, blank is ' '.
  std::vector<unsigned char> cells =
      std::vector<unsigned char>(size_t{kScreenColumns} * kScreenRows, ' ');
  int cursorColumn = 1;  // 1-based
  int cursorRow = 1;
};

// The index in `cells` of the cell at a column and row (both from 1).
inline size_t cellIndex(const Screen& screen, int column, int row) {
  return static_cast<size_t>(row - 1) * static_cast<size_t>(screen.columns) +
         static_cast<size_t>(column - 1);
}

// A blank screen of at least 80 by 25, larger where the terminal is.
Screen makeScreen(int columns, int rows);

// Blanks every cell; the cursor goes to column 1 of row 1.
void blankScreen(Screen& screen);

// Moves the cursor; a position outside the screen changes nothing.
void placeCursor(Screen& screen, int column, int row);

// Blanks from the cursor to the end of its row; the cursor stays.
void blankToEndOfRow(Screen& screen);

// Writes bytes at the cursor: CR and LF move it, every other byte takes one cell, a
// write past the last column continues on the next row, and moving below the last row
// scrolls the screen up.
void putText(Screen& screen, std::string_view text);
