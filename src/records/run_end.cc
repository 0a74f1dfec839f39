// SPDX-License-Identifier: MIT
#include "records/run_end.h"

#include <cstdio>

#include "host/file_system.h"

void failFileOperation(int result, FileId file, FileOperation operation) {
  if (result == host::kBreakDuringWait) throw BreakDuringWait{};
  throw FileFailure{result, file, operation};
}

std::string runtimeErrorText(const FileFailure& failure) {
  char text[64];
  (void)std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\n", failure.failure,
                      static_cast<unsigned>(failure.file),
                      static_cast<unsigned>(failure.operation));
  return text;
}
