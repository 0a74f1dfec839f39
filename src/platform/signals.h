// The keyboard break. The handler only notes Ctrl-C; the console acts on it at its next
// write.
#pragma once

namespace platform {

// Installs the SIGINT handler; interrupted reads and writes are restarted.
void installBreakHandler();

// True once Ctrl-C has been pressed.
bool breakRequested();

}  // namespace platform
