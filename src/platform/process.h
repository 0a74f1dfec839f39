// Ending the process. The end is thrown as a value and caught by main(), so that every
// path restores the terminal and so that tests can run a whole run inside their process.
#pragma once

#include <string_view>

namespace platform {

// Carries the exit status of a process end up to main().
struct ProcessExit {
  unsigned char status;
};

// Ends the run with the given exit status; never returns.
[[noreturn]] void endProcess(unsigned char status);

// Writes a text to the standard output, unbuffered; errors are ignored (there is nowhere
// left to report them).
void writeStandardOutput(std::string_view text);

}  // namespace platform
