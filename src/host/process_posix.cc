// SPDX-License-Identifier: MIT
#include "host/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace host {

// Answers for a POSIX host with plain descriptor calls; the missing descriptors must be filled
// before any file is opened, or that file could take number 1 and receive the report.
HostConventions hostConventions() { return HostConventions::posix; }

std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void openMissingStandardDescriptors() {
  // Upward order matters: with 0 already filled, a missing 1 is the lowest free number, so the
  // open lands on it.
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the missing one.
    const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened != descriptor && opened >= 0) ::close(opened);
  }
}

namespace {

void writeAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    // The Ctrl-C handler is installed without SA_RESTART, so a waiting write can be interrupted
    // before it takes any byte; the same text is tried again.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    // A pipe may take only part: 4 of 10 bytes written leaves 6 for the next round.
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

void writeStandardOutput(std::string_view text) { writeAll(STDOUT_FILENO, text); }

void writeStandardError(std::string_view text) { writeAll(STDERR_FILENO, text); }

}  // namespace host
