// SPDX-License-Identifier: MIT
// Code that the program loads from a file of its own when a run first needs it, so that a
// run without it does not pay for its libraries at its start (POSIX hosts only: the
// Windows program carries all of its code in itself).
#pragma once

#include <string>

namespace host {

// The folder of the running program's own file (links resolved), with its final
// separator; empty where the host cannot tell it.
std::string programFolder();

// True when something exists at `path` (a link to nothing counts).
bool fileExists(const std::string& path);

// The address of `symbol` in the module whose file is `path`, an absolute path (no search
// path is taken from anywhere), loaded at its first use and kept to the process's end;
// nullptr where it cannot be loaded or lacks the symbol, the host's words in `reason`.
void* moduleSymbol(const std::string& path, const char* symbol, std::string& reason);

}  // namespace host
