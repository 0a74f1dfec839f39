/*
 * Keeps one terminal descriptor and the settings found at opening as shared state for the
 * functions below. Without an open terminal the other calls do nothing, so callers need not check
 * first.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <clocale>
#include <cstring>

namespace platform {
namespace {

int terminalDescriptor = -1;
// Stays false when the settings could not be read, so that the zeroed savedSettings are never
// applied.
bool settingsSaved = false;
termios savedSettings{};

}  // namespace

TerminalInfo openTerminal() {
  TerminalInfo info;
  const int descriptor = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return info;
  terminalDescriptor = descriptor;
  info.present = true;
  winsize size{};
  if (::ioctl(descriptor, TIOCGWINSZ, &size) == 0) {
    info.columns = size.ws_col;
    info.rows = size.ws_row;
  }
  if (::tcgetattr(descriptor, &savedSettings) == 0) {
    settingsSaved = true;
    // Only the copy is changed; savedSettings must stay as found for the restore.
    termios quiet = savedSettings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL);
    ::tcsetattr(descriptor, TCSANOW, &quiet);
  }
  // Without the user's locale the C locale stands, and glyphs show as "?".
  (void)std::setlocale(LC_CTYPE, "");
  info.utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
  return info;
}

void writeTerminal(std::string_view bytes) {
  while (terminalDescriptor >= 0 && !bytes.empty()) {
    const ssize_t written = ::write(terminalDescriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void discardTerminalInput() {
  if (terminalDescriptor >= 0) ::tcflush(terminalDescriptor, TCIFLUSH);
}

// Leaves the descriptor open and changes no state, so closeTerminal can still follow.
void restoreTerminalSettings() {
  if (terminalDescriptor >= 0 && settingsSaved)
    ::tcsetattr(terminalDescriptor, TCSANOW, &savedSettings);
}

void closeTerminal() {
  if (terminalDescriptor < 0) return;
  // TCSADRAIN lets pending output finish first, unlike the immediate TCSANOW.
  if (settingsSaved) ::tcsetattr(terminalDescriptor, TCSADRAIN, &savedSettings);
  ::close(terminalDescriptor);
  terminalDescriptor = -1;
  settingsSaved = false;
}

}  // namespace platform
