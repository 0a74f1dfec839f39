// SPDX-License-Identifier: MIT
// What --help writes to the standard output: the options with the host's paths, the exit
// codes and an example of a weekly run, in at most 79 characters a line.
#pragma once

#include <string>
#include <string_view>

#include "host/process.h"

// The help of this host.
std::string_view helpText();

// The help as a host of these conventions writes it: POSIX paths and cron, or Windows
// paths, %ERRORLEVEL% and the Task Scheduler.
std::string helpTextFor(host::HostConventions conventions);
