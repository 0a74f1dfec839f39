// The ends of a run that a module below run/ decides. Each is thrown as a value and caught
// by the run, which carries it out, so that no caller threads an error code back.
#pragma once

#include <string>

// Where a failed file operation happened, as the error report shows it.
enum class FileId : unsigned { input = 1, output = 2, comments = 3 };
enum class FileOperation : unsigned { open = 1, read = 2, write = 3, close = 4 };

// A file operation failed: the run ends with the report and the failure's number.
struct FileFailure {
  int failure = 0;
  FileId file = FileId::input;
  FileOperation operation = FileOperation::open;
};

// The run ends through finishRun with this code (no nodelist, premature end, ...).
struct RunFinish {
  unsigned char exitCode = 0;
};

// The run has ended with this exit status; nothing more is written or closed.
struct RunEnd {
  unsigned char status = 0;
};

// "Runtime error NNN at SSSS:OOOO." and LF, the host's line end: the failure's number, the
// file (1 input, 2 output, 3 comments) and the operation (1 open, 2 read, 3 write, 4 close).
std::string runtimeErrorText(const FileFailure& failure);
