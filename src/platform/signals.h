// The keyboard break. The handler only notes Ctrl-C; the console acts on it at its next
// write.
#pragma once

#include <string_view>

namespace platform {

// Installs the SIGINT handler; interrupted reads and writes are restarted.
void installBreakHandler();

// True once Ctrl-C has been pressed.
bool breakRequested();

// A mapped input that shrinks under the reader raises SIGBUS. From then on that ends the
// process with `report` on the standard output and `status` as exit code, the terminal's
// settings restored; `report` is copied.
void installInputFaultReport(std::string_view report, unsigned char status);

}  // namespace platform
