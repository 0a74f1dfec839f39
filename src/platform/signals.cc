#include "platform/signals.h"

#include <signal.h>
#include <csignal>

namespace platform {
namespace {

volatile std::sig_atomic_t breakNoted = 0;

void noteBreak(int) { breakNoted = 1; }

}  // namespace

void installBreakHandler() {
  struct sigaction action {};
  action.sa_handler = noteBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
}

bool breakRequested() { return breakNoted != 0; }

}  // namespace platform
