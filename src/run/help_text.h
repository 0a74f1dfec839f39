// SPDX-License-Identifier: MIT
// What --help writes to the standard output: the options with POSIX paths, the exit
// codes and an example, in at most 79 characters a line.
#pragma once

#include <string_view>

std::string_view helpText();
