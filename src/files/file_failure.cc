// SPDX-License-Identifier: MIT
#include "files/file_failure.h"

#include <string>

#include "host/failure_reason.h"
#include "vocabulary/failure_numbers.h"

void failFileOperation(int result, FileRole file, FileOperation operation, std::string_view path) {
  if (result == kBreakDuringWait) throw RunStop{UserBreak{}};
  throw RunStop{
      FileFailure{result, file, operation, std::string(path), host::takeFailureReason(result)}};
}
