// SPDX-License-Identifier: MIT
#include "terminal_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

struct TerminalSession {
  int master = -1;
  pid_t child = -1;
  pid_t program = -1;  // the child itself, or its own child in the background
  VTerm* terminal = nullptr;
  VTermScreen* screen = nullptr;
  TerminalOptions options;
  std::string raw;
  std::vector<std::string> stateChanges;
  bool ended = false;
};

namespace {

// The command that draws the screens: the built krelnl, or the words of
// KRELNL_SCREEN_PROGRAM in its place (a Windows build under wine's console).
std::vector<std::string> screenProgram() {
  const char* given = std::getenv("KRELNL_SCREEN_PROGRAM");
  if (given == nullptr || *given == '\0') return {KRELNL_BINARY};
  std::vector<std::string> words;
  std::istringstream text(given);
  for (std::string word; text >> word;) words.push_back(word);
  return words;
}

int noteProperty(VTermProp property, VTermValue*, void* user) {
  auto* session = static_cast<TerminalSession*>(user);
  session->stateChanges.push_back("property " + std::to_string(property));
  return 1;
}

int ignoreBell(void* user) {
  static_cast<TerminalSession*>(user)->stateChanges.push_back("bell");
  return 1;
}

const VTermScreenCallbacks kCallbacks = {
    nullptr, nullptr, nullptr, noteProperty, ignoreBell, nullptr, nullptr, nullptr,
};

void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Feeds what is there to read into the terminal; false once the program's side is gone.
bool pump(TerminalSession* session, int timeoutMilliseconds) {
  if (session->ended) return false;
  pollfd ready{session->master, POLLIN, 0};
  if (::poll(&ready, 1, timeoutMilliseconds) <= 0) return true;
  char buffer[65536];
  const ssize_t got = ::read(session->master, buffer, sizeof buffer);
  if (got <= 0) {
    if (got < 0 && errno == EINTR) return true;
    session->ended = true;
    return false;
  }
  session->raw.append(buffer, static_cast<size_t>(got));
  vterm_input_write(session->terminal, buffer, static_cast<size_t>(got));
  return true;
}

std::vector<std::string> screenRows(TerminalSession* session) {
  std::vector<std::string> rows;
  for (int row = 0; row < session->options.rows; ++row) {
    std::string text;
    for (int column = 0; column < session->options.columns; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(session->screen, VTermPos{row, column}, &cell);
      if (cell.chars[0] == 0) {
        text += ' ';
      } else {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
          appendUtf8(text, cell.chars[i]);
        }
      }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    rows.push_back(text);
  }
  return rows;
}

void noteCellAttributes(TerminalSession* session, std::vector<std::string>& changes) {
  for (int row = 0; row < session->options.rows; ++row) {
    for (int column = 0; column < session->options.columns; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(session->screen, VTermPos{row, column}, &cell);
      const VTermScreenCellAttrs& a = cell.attrs;
      if (a.bold || a.underline || a.italic || a.blink || a.reverse || a.strike || a.font ||
          !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) {
        changes.push_back("attributes at " + std::to_string(column + 1) + "," +
                          std::to_string(row + 1));
        return;
      }
    }
  }
}

}  // namespace

TerminalSession* startInTerminal(const std::vector<std::string>& arguments,
                                 const std::string& directory, const TerminalOptions& options) {
  auto* session = new TerminalSession;
  session->options = options;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  const pid_t child = ::forkpty(&session->master, nullptr, nullptr, &size);
  if (child < 0) throw std::runtime_error("forkpty");
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::setenv("LANG", options.lang.c_str(), 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::setenv("TERM", "xterm", 1);
    if (options.interruptIgnored) ::signal(SIGINT, SIG_IGN);
    if (!options.standardErrorPath.empty()) {
      const int error =
          ::open(options.standardErrorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (error < 0) ::_exit(126);
      ::dup2(error, STDERR_FILENO);
      ::close(error);
    }
    std::vector<std::string> words = screenProgram();
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (options.job || options.background) {
      // The session leader plays the shell: the program is a job of its own, in the
      // foreground or not, and its exit status (or 1000 + its signal) is handed on.
      ::signal(SIGTTOU, SIG_IGN);
      const pid_t program = ::fork();
      if (program == 0) {
        ::setpgid(0, 0);
        if (!options.background) ::tcsetpgrp(STDIN_FILENO, ::getpid());
        ::signal(SIGTTOU, SIG_DFL);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
      }
      ::setpgid(program, program);
      if (!options.background) ::tcsetpgrp(STDIN_FILENO, program);
      ::signal(SIGUSR1, [](int) { ::tcsetpgrp(STDIN_FILENO, ::getpgrp()); });
      int status = 0;
      while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
      }
      if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::kill(::getpid(), WTERMSIG(status));
      }
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  session->child = child;
  session->program = child;
  session->terminal = vterm_new(options.rows, options.columns);
  vterm_set_utf8(session->terminal, 1);
  session->screen = vterm_obtain_screen(session->terminal);
  vterm_screen_reset(session->screen, 1);
  vterm_screen_set_callbacks(session->screen, &kCallbacks, session);
  return session;
}

bool waitForText(TerminalSession* session, const std::string& text,
                 std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& row : screenRows(session)) {
      if (row.find(text) != std::string::npos) return true;
    }
    if (!pump(session, 20)) return false;
  }
  return false;
}

void typeKeys(TerminalSession* session, const std::string& keys) {
  if (::write(session->master, keys.data(), keys.size()) < 0) throw std::runtime_error("type");
}

namespace {

// The program's process: the child, or in a job the child's own child.
pid_t programOf(TerminalSession* session) {
  if (session->program != session->child) return session->program;
  if (!session->options.job && !session->options.background) return session->child;
  const std::string children = "/proc/" + std::to_string(session->child) + "/task/" +
                               std::to_string(session->child) + "/children";
  for (int attempt = 0; attempt < 500; ++attempt) {
    std::ifstream list(children);
    pid_t program = 0;
    if (list >> program && program > 0) return session->program = program;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("the program did not start");
}

}  // namespace

void signalProgram(TerminalSession* session, int signal) { ::kill(programOf(session), signal); }

void takeForeground(TerminalSession* session) {
  programOf(session);  // the job has started
  ::kill(session->child, SIGUSR1);
}

bool terminalEchoes(TerminalSession* session) {
  termios settings{};
  if (::tcgetattr(session->master, &settings) != 0) throw std::runtime_error("tcgetattr");
  return (settings.c_lflag & ECHO) != 0;
}

void resizeTerminal(TerminalSession* session, int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(session->master, TIOCSWINSZ, &size);
  session->options.columns = columns;
  session->options.rows = rows;
  vterm_set_size(session->terminal, rows, columns);
}

void readFor(TerminalSession* session, std::chrono::milliseconds time) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < deadline && pump(session, 10)) {
  }
}

std::pair<int, int> cursorNow(TerminalSession* session) {
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(session->terminal), &cursor);
  return {cursor.col + 1, cursor.row + 1};
}

TerminalScreen finishInTerminal(TerminalSession* session) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pump(session, 100) && std::chrono::steady_clock::now() < deadline) {
  }
  int status = 0;
  // A program that hangs fails its test, not the suite.
  pid_t ended = 0;
  while ((ended = ::waitpid(session->child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ended == 0) {
    if (session->program != session->child) ::kill(session->program, SIGKILL);
    ::kill(session->child, SIGKILL);
    ::waitpid(session->child, &status, 0);
    status = 0x7f00;  // reported as exit code 127 below
  }
  TerminalScreen result;
  result.rows = screenRows(session);
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(session->terminal), &cursor);
  result.cursorColumn = cursor.col + 1;
  result.cursorRow = cursor.row + 1;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  result.rawOutput = session->raw;
  result.echoes = terminalEchoes(session);
  result.stateChanges = session->stateChanges;
  noteCellAttributes(session, result.stateChanges);
  vterm_free(session->terminal);
  ::close(session->master);
  delete session;
  return result;
}

TerminalScreen runInTerminal(const std::vector<std::string>& arguments,
                             const std::string& directory, const TerminalOptions& options) {
  return finishInTerminal(startInTerminal(arguments, directory, options));
}

bool screensDrawnDirectly() { return screenProgram() == std::vector<std::string>{KRELNL_BINARY}; }

bool onlyCursorAndClearSequences(const std::string& raw) {
  for (size_t at = raw.find('\x1b'); at != std::string::npos; at = raw.find('\x1b', at + 1)) {
    size_t next = at + 1;
    if (next >= raw.size() || raw[next] != '[') return false;
    ++next;
    while (next < raw.size() && ((raw[next] >= '0' && raw[next] <= '9') || raw[next] == ';'))
      ++next;
    if (next >= raw.size() || (raw[next] != 'H' && raw[next] != 'J')) return false;
  }
  // No other control byte but CR and LF (which the error report ends with).
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 && byte != 0x1b && byte != '\r' && byte != '\n') return false;
    if (byte == 0x7f) return false;
  }
  return true;
}

std::string screenText(const TerminalScreen& screen) {
  std::string text;
  for (const std::string& row : screen.rows) text += row + "\n";
  text += "cursor " + std::to_string(screen.cursorColumn) + "," + std::to_string(screen.cursorRow) +
          "\n";
  return text;
}
