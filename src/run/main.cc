// SPDX-License-Identifier: MIT
#include "host/process.h"
#include "run/run_sequence.h"

// Passes the host's arguments on; the run's result becomes the exit status.
int main(int argc, char** argv) { return runKrelNl(host::programArguments(argc, argv)); }
