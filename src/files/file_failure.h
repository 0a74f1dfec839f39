// SPDX-License-Identifier: MIT
// A file operation's result turned into the run's stop, with the host's words for it.
#pragma once

#include <string_view>

#include "records/run_stop.h"
#include "vocabulary/file_roles.h"
#include "vocabulary/status.h"

// Throws the RunStop that a file operation's result that is not 0 means: a break when the
// operation waited and Ctrl-C ended the wait, else the failure of that operation, with the
// host's words for it (the usual ones for its number where the host gave none) and the
// path, when it is given.
[[noreturn]] void failFileOperation(const Status& result, FileRole file, FileOperation operation,
                                    std::string_view path = {});

// The FileFailure of a file operation's result that is not 0, with its words as above.
FileFailure fileFailureOf(const Status& result, FileRole file, FileOperation operation,
                          std::string_view path = {});
