// SPDX-License-Identifier: MIT
#include "console/screen.h"

#include <algorithm>
#include <cstring>

namespace {

// Moves the cursor one row down, scrolling when it stands on the last row.
void advanceRow(Screen& screen) {
  if (screen.cursorRow < screen.rows) {
    ++screen.cursorRow;
    return;
  }
  const size_t width = static_cast<size_t>(screen.columns);
  std::memmove(screen.cells.data(), screen.cells.data() + width, screen.cells.size() - width);
  std::fill(screen.cells.end() - static_cast<std::ptrdiff_t>(width), screen.cells.end(), ' ');
}

}  // namespace

Screen makeScreen(int columns, int rows) {
  Screen screen;
  screen.columns = std::max(columns, kScreenColumns);
  screen.rows = std::max(rows, kScreenRows);
  screen.cells.assign(static_cast<size_t>(screen.columns) * static_cast<size_t>(screen.rows), ' ');
  return screen;
}

void blankScreen(Screen& screen) {
  std::memset(screen.cells.data(), ' ', screen.cells.size());
  screen.cursorColumn = 1;
  screen.cursorRow = 1;
}

void placeCursor(Screen& screen, int column, int row) {
  if (column < 1 || column > screen.columns || row < 1 || row > screen.rows) return;
  screen.cursorColumn = column;
  screen.cursorRow = row;
}

void blankToEndOfRow(Screen& screen) {
  const size_t from = cellIndex(screen, screen.cursorColumn, screen.cursorRow);
  const size_t rowEnd = cellIndex(screen, 1, screen.cursorRow + 1);
  std::memset(screen.cells.data() + from, ' ', rowEnd - from);
}

void putText(Screen& screen, std::string_view text) {
  while (!text.empty()) {
    const char byte = text.front();
    if (byte == '\r') {
      screen.cursorColumn = 1;
      text.remove_prefix(1);
    } else if (byte == '\n') {
      advanceRow(screen);
      text.remove_prefix(1);
    } else {
      // The bytes up to the next CR or LF, as far as the row holds them, in one copy.
      const size_t room =
          static_cast<size_t>(screen.columns) + 1 - static_cast<size_t>(screen.cursorColumn);
      const size_t length = std::min(text.find_first_of("\r\n"), std::min(room, text.size()));
      std::memcpy(screen.cells.data() + cellIndex(screen, screen.cursorColumn, screen.cursorRow),
                  text.data(), length);
      text.remove_prefix(length);
      screen.cursorColumn += static_cast<int>(length);
      if (screen.cursorColumn > screen.columns) {
        screen.cursorColumn = 1;
        advanceRow(screen);
      }
    }
  }
}
