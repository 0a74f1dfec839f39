// SPDX-License-Identifier: MIT
// The DOS failure numbers that a file operation ends with and batch files test; 0 is
// success.
#pragma once

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
// DOS's "disk read error": an archive's member that cannot be read (damaged, encrypted,
// cut short).
constexpr int kDiskReadError = 100;
constexpr int kDiskFull = 101;
constexpr int kWriteProtected = 150;
// A device fault: an I/O error, or a mapped input that shrank.
constexpr int kDeviceFault = 162;
// No failure number: Ctrl-C came while the operation waited (a FIFO, a pipe).
constexpr int kBreakDuringWait = -1;
