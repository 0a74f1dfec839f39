// SPDX-License-Identifier: MIT
#include "files/file_failure.h"

#include <string>

#include "host/failure_reason.h"
#include "vocabulary/failure_numbers.h"

FileFailure fileFailureOf(const Status& result, FileRole file, FileOperation operation,
                          std::string_view path) {
  return {result.number, file, operation, std::string(path), host::failureReason(result)};
}

void failFileOperation(const Status& result, FileRole file, FileOperation operation,
                       std::string_view path) {
  if (result.number == kBreakDuringWait) throw RunStop{UserBreak{}};
  throw RunStop{fileFailureOf(result, file, operation, path)};
}
