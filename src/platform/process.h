// The process's standard output, where the error report goes.
#pragma once

#include <string_view>

namespace platform {

// Writes a text to the standard output, unbuffered; errors are ignored (there is nowhere
// left to report them).
void writeStandardOutput(std::string_view text);

}  // namespace platform
