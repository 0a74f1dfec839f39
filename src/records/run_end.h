// SPDX-License-Identifier: MIT
// The ends of a run that a module below run/ decides. Each is thrown as a value and caught
// by the run, which carries it out, so that no caller threads an error code back.
#pragma once

#include <string>

// Where a failed file operation happened, as the error report shows it.
enum class FileId : unsigned { input = 1, output = 2, comments = 3, log = 4 };
enum class FileOperation : unsigned { open = 1, read = 2, write = 3, close = 4 };

// A file operation failed: the run ends with the report and the failure's number.
struct FileFailure {
  int failure = 0;
  FileId file = FileId::input;
  FileOperation operation = FileOperation::open;
};

// Ctrl-C came while a file operation waited (a FIFO, a pipe): the run ends as a break.
struct BreakDuringWait {};

// Throws what a file operation's result that is not 0 means: BreakDuringWait, or the
// FileFailure of that operation.
[[noreturn]] void failFileOperation(int result, FileId file, FileOperation operation);

// The run ends through finishRun with this code (no nodelist, premature end, ...).
struct RunFinish {
  unsigned char exitCode = 0;
};

// The run has ended with this exit status; nothing more is written or closed.
struct RunEnd {
  unsigned char status = 0;
};

// "Runtime error NNN at SSSS:OOOO." and LF, the host's line end: the failure's number, the
// file (1 input, 2 output, 3 comments, 4 log) and the operation (1 open, 2 read, 3 write, 4 close).
std::string runtimeErrorText(const FileFailure& failure);

// The report of memory that could not be had: "Runtime error 203 at 0000:0000." and LF.
constexpr unsigned char kOutOfMemory = 203;
constexpr const char* kOutOfMemoryReport = "Runtime error 203 at 0000:0000.\n";
