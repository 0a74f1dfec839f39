// SPDX-License-Identifier: MIT
#include "host/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>

namespace host {
namespace {

int terminalDescriptor = -1;
bool settingsSaved = false;
termios savedSettings{};
termios quietSettings{};
volatile std::sig_atomic_t settingsApplied = 0;

// True when the run's process group is the terminal's foreground; safe in a handler.
bool inForeground() { return ::tcgetpgrp(terminalDescriptor) == ::getpgrp(); }

}  // namespace

TerminalInfo openTerminal() {
  TerminalInfo info;
  const int descriptor = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return info;
  terminalDescriptor = descriptor;
  // Started in the background: like a run without a terminal, for the whole run.
  if (!inForeground()) {
    ::close(descriptor);
    terminalDescriptor = -1;
    return info;
  }
  info = terminalSize();
  info.present = true;
  if (::tcgetattr(descriptor, &savedSettings) == 0) {
    settingsSaved = true;
    quietSettings = savedSettings;
    quietSettings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL);
    reapplyTerminalSettings();
  }
  // Without the user's locale the C locale stands, and glyphs show as "?".
  (void)std::setlocale(LC_CTYPE, "");
  info.utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
  return info;
}

TerminalInfo terminalSize() {
  TerminalInfo info;
  info.present = terminalDescriptor >= 0;
  winsize size{};
  if (terminalDescriptor >= 0 && ::ioctl(terminalDescriptor, TIOCGWINSZ, &size) == 0) {
    info.columns = size.ws_col;
    info.rows = size.ws_row;
  }
  return info;
}

void writeTerminal(std::string_view bytes) {
  // In the background the shell has the terminal: nothing is drawn over it.
  if (terminalDescriptor < 0 || !inForeground()) return;
  while (!bytes.empty()) {
    const ssize_t written = ::write(terminalDescriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void discardTerminalInput() {
  if (terminalDescriptor >= 0 && inForeground()) ::tcflush(terminalDescriptor, TCIFLUSH);
}

void restoreTerminalSettings() {
  if (terminalDescriptor >= 0 && settingsApplied != 0) {
    ::tcsetattr(terminalDescriptor, TCSANOW, &savedSettings);
    settingsApplied = 0;
  }
}

void reapplyTerminalSettings() {
  if (terminalDescriptor >= 0 && settingsSaved && inForeground() &&
      ::tcsetattr(terminalDescriptor, TCSANOW, &quietSettings) == 0) {
    settingsApplied = 1;
  }
}

void leaveCursorForTheShell() {
  if (terminalDescriptor < 0 || !inForeground()) return;
  constexpr int kShellRow = 24;
  int row = kShellRow;
  winsize size{};
  if (::ioctl(terminalDescriptor, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_row < row) {
    row = size.ws_row;
  }
  // No formatting here: the digits of at most two places by hand.
  char sequence[] = "\x1b[00;1H";
  sequence[2] = static_cast<char>('0' + row / 10);
  sequence[3] = static_cast<char>('0' + row % 10);
  [[maybe_unused]] const ssize_t written =
      ::write(terminalDescriptor, sequence, sizeof sequence - 1);
}

bool standardErrorIsTheTerminal() {
  // Only the controlling terminal tells the session it belongs to.
  return terminalDescriptor >= 0 && ::tcgetsid(STDERR_FILENO) == ::getsid(0);
}

void closeTerminal() {
  if (terminalDescriptor < 0) return;
  // A run put into the background leaves the terminal's settings to the shell that has it.
  if (settingsApplied != 0 && inForeground()) {
    ::tcsetattr(terminalDescriptor, TCSADRAIN, &savedSettings);
  }
  settingsApplied = 0;
  ::close(terminalDescriptor);
  terminalDescriptor = -1;
  settingsSaved = false;
}

}  // namespace host
