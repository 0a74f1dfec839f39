// SPDX-License-Identifier: MIT
#include "host/signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <new>

#include "host/terminal.h"

namespace host {
namespace {

volatile std::sig_atomic_t breakNoted = 0;
volatile std::sig_atomic_t redrawNoted = 0;

// A report written and an exit code given where nothing may be allocated.
struct FixedReport {
  char text[128];
  size_t length = 0;
  unsigned char status = 0;
};

FixedReport inputFault;
FixedReport outOfMemory;

void keep(FixedReport& fixed, std::string_view report, unsigned char status) {
  fixed.length = std::min(report.size(), sizeof fixed.text);
  std::copy_n(report.data(), fixed.length, fixed.text);
  fixed.status = status;
}

// The temporary files of a run (the output and the comments file), kept where a signal
// handler can reach them without allocating.
constexpr int kTemporaryFilesMax = 4;
char temporaryFiles[kTemporaryFilesMax][PATH_MAX];

void install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal, &action, nullptr);
}

// Only async-signal-safe calls from here on.
void removeTemporaryFiles() {
  for (char* path : temporaryFiles) {
    if (path[0] != '\0') ::unlink(path);
  }
}

void noteBreak(int) { breakNoted = 1; }
void noteResize(int) { redrawNoted = 1; }

[[noreturn]] void endWith(const FixedReport& fixed) {
  restoreTerminalSettings();
  removeTemporaryFiles();
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, fixed.text, fixed.length);
  ::_exit(fixed.status);
}

void reportInputFault(int) { endWith(inputFault); }

void reportOutOfMemory() { endWith(outOfMemory); }

// Raises the signal again with its usual effect, which the handler's mask would hold back.
void raiseAsUsual(int signal) {
  install(signal, SIG_DFL, 0);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  (void)::raise(signal);
}

// The terminal and the files first, then the signal's usual effect.
void endBySignal(int signal) {
  leaveCursorAtTheEnd();
  restoreTerminalSettings();
  removeTemporaryFiles();
  raiseAsUsual(signal);
}

void stopAndGoOn(int) {
  const int saved = errno;
  leaveCursorAtTheEnd();
  restoreTerminalSettings();
  raiseAsUsual(SIGTSTP);  // the process stops here until it is continued
  install(SIGTSTP, stopAndGoOn, SA_RESTART);
  reapplyTerminalSettings();
  redrawNoted = 1;
  errno = saved;
}

}  // namespace

void installRunSignals() {
  struct sigaction current {};
  ::sigaction(SIGINT, nullptr, &current);
  // A shell starts a background command with Ctrl-C ignored; it stays ignored. No
  // SA_RESTART: a break ends a wait for a FIFO or a pipe.
  if (current.sa_handler != SIG_IGN) install(SIGINT, noteBreak, 0);
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    ::sigaction(signal, nullptr, &current);
    if (current.sa_handler != SIG_IGN) install(signal, endBySignal, 0);
  }
  ::sigaction(SIGTSTP, nullptr, &current);
  if (current.sa_handler != SIG_IGN) install(SIGTSTP, stopAndGoOn, SA_RESTART);
  install(SIGWINCH, noteResize, SA_RESTART);
  for (const int signal : {SIGPIPE, SIGXFSZ, SIGTTOU}) install(signal, SIG_IGN, 0);
}

bool breakRequested() { return breakNoted != 0; }

namespace {

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  return set;
}

}  // namespace

void holdEndingSignals() {
  const sigset_t set = endingSignals();
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

void releaseEndingSignals() {
  const sigset_t set = endingSignals();
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool takeRedrawRequest() {
  if (redrawNoted == 0) return false;
  redrawNoted = 0;
  return true;
}

void installInputFaultReport(std::string_view report, unsigned char status) {
  keep(inputFault, report, status);
  install(SIGBUS, reportInputFault, 0);
}

void installOutOfMemoryReport(std::string_view report, unsigned char status) {
  keep(outOfMemory, report, status);
  std::set_new_handler(reportOutOfMemory);
}

void noteTemporaryFile(const std::string& path) {
  if (path.empty() || path.size() >= PATH_MAX) return;
  for (char* slot : temporaryFiles) {
    if (slot[0] != '\0') continue;
    // The first byte last: a handler sees the whole path or none.
    std::memcpy(slot + 1, path.c_str() + 1, path.size());
    std::atomic_signal_fence(std::memory_order_release);
    slot[0] = path[0];
    return;
  }
}

void forgetTemporaryFile(const std::string& path) {
  for (char* slot : temporaryFiles) {
    if (path == slot) slot[0] = '\0';
  }
}

}  // namespace host
