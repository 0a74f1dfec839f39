// SPDX-License-Identifier: MIT
// The run's exit status and the values that batch files and scripts test.
#pragma once

#include <cstdint>

// What the process ends with: 8 bits, as the caller sees it; the host's reports that end
// it without the run take the same type.
using ExitStatus = std::uint8_t;

constexpr ExitStatus kExitSuccess = 0;
constexpr ExitStatus kExitNoNodelist = 1;
constexpr ExitStatus kExitInvalidOptions = 2;
constexpr ExitStatus kExitPrematureEnd = 3;
constexpr ExitStatus kExitCheckFaults = 6;    // --check: the list has an error
constexpr ExitStatus kExitOutOfDate = 7;      // --max-age: the list cut is too old
constexpr ExitStatus kExitCrcError = 8;       // --check-crc: the body fails its CRC
constexpr ExitStatus kExitNodediffFails = 9;  // --diffs: a nodediff does not apply
constexpr ExitStatus kExitOutOfMemory = 203;
constexpr ExitStatus kExitBreak = 255;
