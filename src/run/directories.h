// SPDX-License-Identifier: MIT
// The directories of a run: each ends in a backslash, to which a file name is joined, and
// the input and the output directory must not be one.
#pragma once

#include <string>
#include <string_view>

#include "host/file_system.h"
#include "records/run_settings.h"

// The directory ending in a backslash: unchanged when it already ends in one, else with
// one appended (an empty directory becomes "\", the root).
std::string normaliseDirectory(std::string_view directory);

// Normalises the directories that the run uses, once, right after the command line: the
// input and the output directory, the comments directory with -C and the log's with -L
// (without them those are neither normalised nor used).
void normaliseDirectories(RunSettings& settings);

// True when two normalised directories name one directory: the same text, one object of
// the file system, or the same absolute path once "." and ".." are resolved (texts
// compared as the host compares names).
bool sameDirectory(host::FileSystem& fileSystem, std::string_view first, std::string_view second);
