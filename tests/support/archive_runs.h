// SPDX-License-Identifier: MIT
// The differential rule of the archive path, for tests and fuzzing: a run on an archive
// ends with 0, 3 or 8 only where the same list read plain ends so, and with 0 only with
// the plain list's extract and comments file; any other end is 1 (no candidate) or 100.
// Every end but 0 leaves the previous extract and comments file untouched.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What the rule found wrong; empty when it holds. `archiveName` is the archive's entry in
// the input directory (NODELIST.Z23), `listName` the member's (NODELIST.123), `words` the
// selection and its options (the directories, -C and --archives are added). The files in
// memory hand out blocks of `blockSize` bytes.
std::string archiveRuleFault(std::string_view archiveName, std::string_view archive,
                             std::string_view listName, std::string_view list,
                             const std::vector<std::string>& words, size_t blockSize);

// How a run with --archives ends: its exit code, the extract and the comments file as the
// run leaves them, as one text to compare runs by.
std::string archiveRunOutcome(std::string_view archiveName, std::string_view archive,
                              std::string_view listName, const std::vector<std::string>& words,
                              size_t blockSize);
