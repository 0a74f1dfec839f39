/*
 * Handles two signals: SIGINT sets a flag that breakRequested polls, and SIGBUS writes a prepared
 * report and ends the process.
 */
#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "platform/terminal.h"

namespace platform {
namespace {

// This type can be stored in a handler and read outside it without a torn value. It is never
// reset.
volatile std::sig_atomic_t breakNoted = 0;

void noteBreak(int) { breakNoted = 1; }

// Fixed storage, as a handler must not allocate; a longer report is cut at 128 bytes.
char faultReport[128];
size_t faultReportLength = 0;
unsigned char faultStatus = 0;

// Only async-signal-safe calls from here on.
void reportInputFault(int) {
  restoreTerminalSettings();
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, faultReport, faultReportLength);
  ::_exit(faultStatus);
}

}  // namespace

void installBreakHandler() {
  struct sigaction action {};
  action.sa_handler = noteBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
}

bool breakRequested() { return breakNoted != 0; }

void installInputFaultReport(std::string_view report, unsigned char status) {
  faultReportLength = std::min(report.size(), sizeof faultReport);
  std::copy_n(report.data(), faultReportLength, faultReport);
  faultStatus = status;
  // Installed last, so the handler finds the report and status complete.
  struct sigaction action {};
  action.sa_handler = reportInputFault;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace platform
