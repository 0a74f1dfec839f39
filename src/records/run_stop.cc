// SPDX-License-Identifier: MIT
#include "records/run_stop.h"

#include <cstdio>

#include "vocabulary/exit_status.h"
#include "vocabulary/failure_numbers.h"

namespace {

std::string reportText(int number, unsigned file, unsigned operation) {
  char text[64];
  (void)std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\n", number, file,
                      operation);
  return text;
}

}  // namespace

void stopRunWith(const FileFailure& failure) {
  if (failure.number == kBreakDuringWait) throw RunStop{UserBreak{}};
  throw RunStop{failure};
}

std::string runtimeErrorText(const FileFailure& failure) {
  return reportText(failure.number, static_cast<unsigned>(failure.file),
                    static_cast<unsigned>(failure.operation));
}

std::string outOfMemoryText() { return reportText(kExitOutOfMemory, 0, 0); }
