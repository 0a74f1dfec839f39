// SPDX-License-Identifier: MIT
// The exit codes that batch files and scripts test.
#pragma once

constexpr unsigned char kExitSuccess = 0;
constexpr unsigned char kExitNoNodelist = 1;
constexpr unsigned char kExitInvalidOptions = 2;
constexpr unsigned char kExitPrematureEnd = 3;
constexpr unsigned char kExitCrcError = 8;       // --check-crc: the body fails its CRC
constexpr unsigned char kExitNodediffFails = 9;  // --diffs: a nodediff does not apply
constexpr unsigned char kExitBreak = 255;
