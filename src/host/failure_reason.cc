// SPDX-License-Identifier: MIT
#include "host/failure_reason.h"

#include "vocabulary/failure_numbers.h"

namespace host {

std::string_view usualFailureReason(int number) {
  switch (number) {
    case kFileNotFound:
    case kPathNotFound: return "No such file or directory";
    case kTooManyOpenFiles: return "Too many open files";
    case kDiskFull: return "No space left on device";
    case kWriteProtected: return "Read-only file system";
    case kDeviceFault: return "Input/output error";
    case kDiskReadError: return "the member is damaged, cut short or cannot be unpacked";
    default: return "Permission denied";
  }
}

std::string failureReason(const Status& failure) {
  return failure.reason.empty() ? std::string(usualFailureReason(failure.number)) : failure.reason;
}

}  // namespace host
