// SPDX-License-Identifier: MIT
// The console window through CONOUT$, drawn with the console API: the cursor placed and
// characters written at a position, which every console renders exactly (virtual-terminal
// sequences are not understood alike by all of them). The screen's bytes are read back
// into those calls.
#include <windows.h>

#include <algorithm>
#include <charconv>

#include "host/terminal.h"
#include "host/windows_host.h"

namespace host {

std::vector<ConsoleDrawing> consoleDrawings(std::string_view bytes) {
  std::vector<ConsoleDrawing> drawings;
  while (!bytes.empty()) {
    if (!bytes.starts_with("\x1b[")) {
      const size_t end = std::min(bytes.find('\x1b'), bytes.size());
      drawings.push_back({ConsoleDrawing::Kind::text, 1, 1, widen(bytes.substr(0, end))});
      bytes.remove_prefix(end);
      continue;
    }
    bytes.remove_prefix(2);
    // Parameter bytes run from '0' to '?'; the byte after them names the command.
    const auto isParameter = [](char byte) { return byte >= '0' && byte <= '?'; };
    const size_t final = static_cast<size_t>(
        std::find_if_not(bytes.begin(), bytes.end(), isParameter) - bytes.begin());
    if (final == bytes.size()) break;  // a sequence cut off: nothing to draw
    const std::string_view parameters = bytes.substr(0, final);
    const char command = bytes[final];
    bytes.remove_prefix(final + 1);
    int numbers[2] = {1, 1};
    const size_t semicolon = parameters.find(';');
    const std::string_view first = parameters.substr(0, semicolon);
    std::from_chars(first.data(), first.data() + first.size(), numbers[0]);
    if (semicolon != std::string_view::npos) {
      const std::string_view second = parameters.substr(semicolon + 1);
      std::from_chars(second.data(), second.data() + second.size(), numbers[1]);
    }
    if (command == 'H') {
      drawings.push_back({ConsoleDrawing::Kind::position, numbers[0], numbers[1], {}});
    } else if (command == 'J' && parameters == "2") {
      drawings.push_back({ConsoleDrawing::Kind::clear, 1, 1, {}});
    }
  }
  return drawings;
}

ConsoleWindow windowToDrawIn(const ConsoleWindow& drawnIn, const ConsoleWindow& now) {
  const bool sameSize = now.columns == drawnIn.columns && now.rows == drawnIn.rows &&
                        now.bufferColumns == drawnIn.bufferColumns &&
                        now.bufferRows == drawnIn.bufferRows;
  return sameSize ? drawnIn : now;
}

ConsoleCell consoleCell(const ConsoleWindow& window, int row, int column) {
  return {window.left + column - 1, window.top + row - 1};
}

namespace {

HANDLE console = INVALID_HANDLE_VALUE;
ConsoleWindow window;  // where the screen is drawn
COORD cursor{};        // where the next text goes

// The console's window now; false when it cannot be read.
bool readWindow(ConsoleWindow& now) {
  CONSOLE_SCREEN_BUFFER_INFO buffer{};
  if (!::GetConsoleScreenBufferInfo(console, &buffer)) return false;
  now = {buffer.srWindow.Left,
         buffer.srWindow.Top,
         buffer.srWindow.Right - buffer.srWindow.Left + 1,
         buffer.srWindow.Bottom - buffer.srWindow.Top + 1,
         buffer.dwSize.X,
         buffer.dwSize.Y};
  return true;
}

COORD cell(int row, int column) {
  const ConsoleCell at = consoleCell(window, row, column);
  return {static_cast<SHORT>(at.column), static_cast<SHORT>(at.row)};
}

}  // namespace

bool consoleWindowChanged() {
  ConsoleWindow now;
  if (console == INVALID_HANDLE_VALUE || !readWindow(now)) return false;
  const ConsoleWindow next = windowToDrawIn(window, now);
  if (next == window) return false;
  window = next;
  return true;
}

TerminalInfo openTerminal() {
  TerminalInfo info;
  // A service, a task without a window, a detached process: no console, no screen.
  console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return info;
  if (!readWindow(window)) {
    ::CloseHandle(console);
    console = INVALID_HANDLE_VALUE;
    return info;
  }
  cursor = cell(1, 1);
  info.columns = window.columns;
  info.rows = window.rows;
  info.present = true;
  info.utf8 = true;  // the glyphs go to the console as UTF-16
  return info;
}

TerminalInfo terminalSize() {
  TerminalInfo info;
  info.present = console != INVALID_HANDLE_VALUE;
  ConsoleWindow now;
  if (info.present && readWindow(now)) {
    info.columns = now.columns;
    info.rows = now.rows;
  }
  return info;
}

void writeTerminal(std::string_view bytes) {
  if (console == INVALID_HANDLE_VALUE) return;
  for (const ConsoleDrawing& drawing : consoleDrawings(bytes)) {
    DWORD written = 0;
    switch (drawing.kind) {
      case ConsoleDrawing::Kind::position:
        cursor = cell(drawing.row, drawing.column);
        ::SetConsoleCursorPosition(console, cursor);
        break;
      case ConsoleDrawing::Kind::clear:
        for (int row = 1; row <= window.rows; ++row) {
          ::FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(window.columns),
                                        cell(row, 1), &written);
        }
        break;
      case ConsoleDrawing::Kind::text:
        // Written at the cell, not through the cursor: the last cell of the bottom row
        // does not scroll the window.
        ::WriteConsoleOutputCharacterW(console, drawing.text.data(),
                                       static_cast<DWORD>(drawing.text.size()), cursor, &written);
        cursor.X = static_cast<SHORT>(cursor.X + static_cast<SHORT>(written));
        break;
    }
  }
}

void discardTerminalInput() {
  const HANDLE input =
      ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return;
  ::FlushConsoleInputBuffer(input);
  ::CloseHandle(input);
}

// The console's settings are not changed: keys typed are not echoed while nothing reads.
void restoreTerminalSettings() {}

void reapplyTerminalSettings() {}

// The console shows the cursor where the run left it; no signal ends a run mid-screen.
void leaveCursorForTheShell() {}

bool standardErrorIsTheTerminal() {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return error != nullptr && error != INVALID_HANDLE_VALUE && ::GetConsoleMode(error, &mode);
}

void closeTerminal() {
  if (console == INVALID_HANDLE_VALUE) return;
  ::CloseHandle(console);
  console = INVALID_HANDLE_VALUE;
}

}  // namespace host
