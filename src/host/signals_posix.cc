// SPDX-License-Identifier: MIT
#include "host/signals.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "host/terminal.h"

namespace host {
namespace {

volatile std::sig_atomic_t breakNoted = 0;
volatile std::sig_atomic_t redrawNoted = 0;

// A report written and an exit code given where nothing may be allocated.
struct FixedReport {
  char text[128];
  size_t length = 0;
  ExitStatus status = 0;
};

FixedReport inputFault;
FixedReport outOfMemory;

// The windows of the mapped inputs being read, where a SIGBUS is a read that failed.
constexpr int kMappedWindowsMax = 4;
struct MappedWindow {
  std::atomic<std::uintptr_t> start{0};
  std::atomic<std::size_t> length{0};
};
MappedWindow mappedWindows[kMappedWindowsMax];
std::uintptr_t pageSize = 4096;
volatile std::sig_atomic_t inputFaultSeen = 0;

void keep(FixedReport& fixed, std::string_view report, ExitStatus status) {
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

// A page of a mapped input that cannot be read: it is replaced by a page of zeros, so that
// the access that faulted goes on, and the fault is noted for the next read of the input.
// Outside every window the fault is none of the reader's: the process ends with its report.
void coverInputFault(int, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (const MappedWindow& window : mappedWindows) {
    const std::uintptr_t start = window.start.load();
    if (start == 0 || address < start || address - start >= window.length.load()) continue;
    void* page = static_cast<char*>(info->si_addr) - (address & (pageSize - 1));
    if (::mmap(page, pageSize, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) ==
        MAP_FAILED) {
      break;
    }
    inputFaultSeen = 1;
    return;
  }
  endWith(inputFault);
}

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

// The terminal and the files first, then the signal's usual effect. The cursor is left
// below the screen, where the shell's prompt does not overwrite it.
void endBySignal(int signal) {
  restoreTerminalSettings();
  leaveCursorForTheShell();
  removeTemporaryFiles();
  raiseAsUsual(signal);
}

void stopAndGoOn(int) {
  const int saved = errno;
  restoreTerminalSettings();
  leaveCursorForTheShell();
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

void installInputFaultReport(std::string_view report, ExitStatus status) {
  keep(inputFault, report, status);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) pageSize = static_cast<std::uintptr_t>(page);
  struct sigaction action {};
  action.sa_sigaction = coverInputFault;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  ::sigaction(SIGBUS, &action, nullptr);
}

void noteMappedWindow(const void* start, size_t length) {
  for (MappedWindow& window : mappedWindows) {
    if (window.start.load() != 0) continue;
    window.length.store(length);
    window.start.store(reinterpret_cast<std::uintptr_t>(start));
    return;
  }
}

void forgetMappedWindow(const void* start) {
  for (MappedWindow& window : mappedWindows) {
    if (window.start.load() == reinterpret_cast<std::uintptr_t>(start)) window.start.store(0);
  }
}

bool inputFaultNoted() { return inputFaultSeen != 0; }

void endOutOfMemory() { endWith(outOfMemory); }

void installOutOfMemoryReport(std::string_view report, ExitStatus status) {
  keep(outOfMemory, report, status);
  std::set_new_handler(reportOutOfMemory);
}

std::thread startQuietThread(std::function<void()> work) {
  // A fault that is held back ends the process instead of reaching its handler.
  sigset_t quiet;
  sigfillset(&quiet);
  for (const int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP}) sigdelset(&quiet, fault);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &quiet, &previous);
  try {
    std::thread thread(std::move(work));  // with the mask it is started under
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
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
