// SPDX-License-Identifier: MIT
// Runs the built krelnl in a pseudo-terminal and reads what it draws through libvterm, as
// a terminal would show it: the rows, the cursor, and whether any state beyond the cells
// (title, modes, colours) was touched.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

struct TerminalOptions {
  int columns = 80;
  int rows = 25;
  std::string lang = "C.UTF-8";
  // Started as a shell starts a job: in a process group of its own, under a session
  // leader that stays in the session (so that Ctrl-Z can stop it), given the terminal's
  // foreground, or not (as "krelnl ... &" is started).
  bool job = false;
  bool background = false;
  // Started with Ctrl-C ignored, as a shell starts a background command of a script.
  bool interruptIgnored = false;
  // Where the standard error goes instead of the terminal ("2>FILE"), unless empty.
  std::string standardErrorPath;
};

struct TerminalScreen {
  std::vector<std::string> rows;  // UTF-8, trailing blanks removed
  int cursorColumn = 0;           // 1-based
  int cursorRow = 0;
  int exitCode = -1;
  std::string rawOutput;                  // every byte the program sent to the terminal
  std::vector<std::string> stateChanges;  // terminal properties or cell attributes touched
  bool echoes = false;                    // the terminal echoed typed keys at the end
};

struct TerminalSession;

// Starts krelnl with the arguments in `directory`, its controlling terminal a new pty.
TerminalSession* startInTerminal(const std::vector<std::string>& arguments,
                                 const std::string& directory, const TerminalOptions& options = {});

// Reads what the program draws until a row holds `text`; false after the timeout.
bool waitForText(TerminalSession* session, const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// Types bytes on the terminal's keyboard ("\x03" is Ctrl-C).
void typeKeys(TerminalSession* session, const std::string& keys);

// In a job: the session leader takes the terminal's foreground back, as a shell does when
// the user puts the job into the background.
void takeForeground(TerminalSession* session);

// Sends a signal to the program.
void signalProgram(TerminalSession* session, int signal);

// True while the terminal echoes typed keys (the setting the program turns off and must
// give back).
bool terminalEchoes(TerminalSession* session);

// Gives the terminal a new size, as resizing its window does.
void resizeTerminal(TerminalSession* session, int columns, int rows);

// Reads what the program draws for a while.
void readFor(TerminalSession* session, std::chrono::milliseconds time);

// Where the terminal's cursor stands now: column and row from 1.
std::pair<int, int> cursorNow(TerminalSession* session);

// Reads until the program has ended and returns the screen; frees the session.
TerminalScreen finishInTerminal(TerminalSession* session);

// Runs to the end without interaction.
TerminalScreen runInTerminal(const std::vector<std::string>& arguments,
                             const std::string& directory, const TerminalOptions& options = {});

// True when the built krelnl draws on the pty itself; under another program (wine's
// console, by KRELNL_SCREEN_PROGRAM) the bytes that reach it are that program's.
bool screensDrawnDirectly();

// True when every escape sequence in the bytes is a cursor position or the screen clear.
bool onlyCursorAndClearSequences(const std::string& raw);

// The screen as the golden fixtures write it: 25 rows, then "cursor C,R".
std::string screenText(const TerminalScreen& screen);
