// SPDX-License-Identifier: MIT
// Paths and errors in their POSIX forms: the POSIX host, the files in memory of the tests
// and the Windows build's path rules share them.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include "vocabulary/status.h"

namespace host {

// The path as the host needs it: every backslash becomes '/'.
std::string hostPath(std::string_view text);

// The absolute host form of a path, relative ones taken from `currentDirectory`, with
// separators collapsed and "." and ".." resolved without asking the host; no trailing '/'.
std::string lexicallyAbsolute(std::string_view path, std::string_view currentDirectory);

// The directory of a host path: "." when it names none, "/" for the root's entries.
std::string parentDirectory(std::string_view path);

// The program's temporary files are named ".NAME.krelnl-HOST-PROCESS-SERIAL", so that a
// later run can tell the host and the process that may still rename one.
constexpr std::string_view kTemporaryMark = ".krelnl-";
struct TemporaryName {
  std::string host;
  long process = 0;
};
// The temporary file's path for the name `base` in `directory`, which is given with its
// closing separator. A dot first: no listing takes it for a nodelist.
std::string temporaryPath(std::string_view directory, std::string_view base, std::string_view host,
                          long process, unsigned serial);
// The same path with another serial number: a sibling of that temporary file.
std::string temporarySibling(std::string_view temporary, unsigned serial);
// True for a name of that form, with its host and process.
bool parseTemporaryName(std::string_view name, TemporaryName& parsed);
// A host's name as temporary names carry it: letters, digits, '.', '-' and '_' only, at
// most 64 of them ("host" for none).
std::string temporaryNameHost(std::string_view name);

// A quota that is used up, which not every C library names (Linux's number stands in).
#ifdef EDQUOT
constexpr int kQuotaExceeded = EDQUOT;
#else
constexpr int kQuotaExceeded = 122;
#endif

// The one place where a POSIX error becomes a failure: its number, with the host's words
// for it. `directoryExists` tells a missing file (its directory exists: 2) from a missing
// directory (3).
Status statusOf(int hostError, bool directoryExists);

}  // namespace host
