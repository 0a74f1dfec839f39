// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include "run/run_sequence.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return runKrelNl(arguments);
}
