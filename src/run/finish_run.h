// The ways a run ends that the program decides, and the report of a failed file operation.
#pragma once

#include <string>

struct RunState;

// Writes the trailer and closes the open nodelist files, shows the code's final message
// at column 10 of row 23, leaves the cursor at column 1 of row 24 and ends the run.
[[noreturn]] void finishRun(RunState& state, unsigned char exitCode);

// "Runtime error NNN at SSSS:OOOO." and CR LF: the failure's number, the file (1 input,
// 2 output, 3 comments) and the operation (1 open, 2 read, 3 write, 4 close).
std::string runtimeErrorText(int failure, unsigned file, unsigned operation);

// Brings the screen up to date, writes the report to the standard output at its cursor
// and ends the run with the failure's number, writing and closing nothing else.
[[noreturn]] void reportFileFailure(RunState& state, int failure, unsigned file,
                                    unsigned operation);
