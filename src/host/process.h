// SPDX-License-Identifier: MIT
// The process's standard output, where the error report goes, and its standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/exit_status.h"

namespace host {

// How the host's users write paths and start runs that nobody watches: POSIX paths and
// cron, or Windows paths, batch files and the Task Scheduler. The help speaks their way.
enum class HostConventions { posix, windows };
HostConventions hostConventions();

// The program's arguments after its name, in UTF-8: `argv` on POSIX; on Windows the
// UTF-16 arguments as the C runtime splits the command line.
std::vector<std::string> programArguments(int argc, char** argv);

// Opens /dev/null on each of the descriptors 0, 1 and 2 that the process was started
// without, so that no file it opens takes the place of the standard output.
void openMissingStandardDescriptors();

// Writes a text to the standard output, unbuffered; errors are ignored (there is nowhere
// left to report them).
void writeStandardOutput(std::string_view text);
// The same for the standard error.
void writeStandardError(std::string_view text);

}  // namespace host
