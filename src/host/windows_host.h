// SPDX-License-Identifier: MIT
// The pieces of the Windows host that are plain functions: texts between UTF-8 and UTF-16,
// paths as the host takes them, the failure numbers of its error codes, and the console
// drawings that the screen's bytes stand for. Only the Windows build has them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/status.h"

namespace host {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The UTF-16 path that the host is given for a path in the program's form: as it stands
// while its absolute form is short, and in the long form ("\\?\C:\...",
// "\\?\UNC\server\...") from the classic limit of 260 characters on, where the host would
// refuse it otherwise.
std::wstring hostWidePath(std::string_view path);

// A text to be written as the program's own lines: each LF that has no CR before it gets
// one, as Windows' own texts and a batch file's log have.
std::string windowsLineEnds(std::string_view text);

// The failure of a host error code, with the host's words for it: 2, 3, 4 and 5 keep their
// numbers, a sharing or lock violation is 5, write-protected media 150, a full disk 101, a
// device error 162, and anything else 5.
Status windowsFailure(unsigned long error);

// The directory part of a path in the program's form, with its final separator ("C:" and
// "" where the path has no separator).
std::string_view directoryPart(std::string_view path);

// What the screen's bytes ask of the console: the cursor placed (row and column from 1),
// the window cleared, or text written at the cursor.
struct ConsoleDrawing {
  enum class Kind { position, clear, text };
  Kind kind = Kind::text;
  int row = 1;
  int column = 1;
  std::wstring text;
  bool operator==(const ConsoleDrawing&) const = default;
};

// The drawings of the only sequences the screen sends ("ESC [ row ; column H", "ESC [ H",
// "ESC [ 2 J") and of the UTF-8 text between them; any other sequence is passed over.
std::vector<ConsoleDrawing> consoleDrawings(std::string_view bytes);

// Where the screen is drawn in the console's buffer: the top-left cell of the window as it
// was when the drawing began, the window's size, and the buffer's size.
struct ConsoleWindow {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
  int bufferColumns = 0;
  int bufferRows = 0;
  bool operator==(const ConsoleWindow&) const = default;
};

// Where the screen is drawn once the console reports its window as `now`: where it was
// while the window's and the buffer's sizes stay (a window scrolled over the buffer leaves
// the drawing in place), else in the new window, drawn anew from its top-left cell.
ConsoleWindow windowToDrawIn(const ConsoleWindow& drawnIn, const ConsoleWindow& now);

// The cell of the console's buffer that the screen's row and column (from 1) are drawn in,
// as {column, row} from 0.
struct ConsoleCell {
  int column = 0;
  int row = 0;
  bool operator==(const ConsoleCell&) const = default;
};
ConsoleCell consoleCell(const ConsoleWindow& window, int row, int column);

// Reads the console's window; true when the screen is to be drawn anew in another one
// (windowToDrawIn), which the drawing takes from then on.
bool consoleWindowChanged();

// What the console control handler does with an event (CTRL_C_EVENT and the rest): the
// host calls it on a thread of its own; TRUE when the event was taken.
int consoleControl(unsigned long event);

// The event (a HANDLE) that a break sets, for the file operations that wait on it.
void* breakEvent();

// Closes the handles that lock the run's temporary files, so that an end by the console's
// close event can remove them; safe on the handler's thread.
void releaseTemporaryLocks();

}  // namespace host
