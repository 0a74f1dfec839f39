// The controlling terminal, written through its own device and never through the
// standard output. A process without one (cron, a pipe) gets `present == false`.
#pragma once

#include <string_view>

namespace platform {

struct TerminalInfo {
  bool present = false;
  int columns = 0;
  int rows = 0;
  bool utf8 = false;  // the locale's character set is UTF-8
};

// Opens the controlling terminal and turns its echo off, so that typed keys (and the
// driver's own "^C") do not draw over the screen; the state is restored by closeTerminal.
TerminalInfo openTerminal();

// Writes bytes to the terminal; errors are ignored, the screen is only a view.
void writeTerminal(std::string_view bytes);

// Throws away typed input that has not been read yet.
void discardTerminalInput();

// Gives the terminal back the settings it had; safe inside a signal handler.
void restoreTerminalSettings();

// Restores the terminal's settings and closes it.
void closeTerminal();

}  // namespace platform
