/*
 * Pushes text out with write itself, resuming after partial writes and EINTR and giving up
 * silently on any other failure.
 */
#include "platform/process.h"

#include <unistd.h>
#include <cerrno>

namespace platform {

void writeStandardOutput(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace platform
