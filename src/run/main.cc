// SPDX-License-Identifier: MIT
#include "platform/process.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) { return runKrelNl(platform::programArguments(argc, argv)); }
