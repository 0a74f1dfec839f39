// SPDX-License-Identifier: MIT
#include "host/failure_reason.h"

#include "vocabulary/failure_numbers.h"

namespace host {
namespace {

int notedNumber = 0;
std::string notedReason;

std::string_view usualReason(int number) {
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

}  // namespace

void noteFailureReason(int number, std::string_view reason) {
  notedNumber = number;
  notedReason = reason;
}

std::string takeFailureReason(int number) {
  std::string reason = notedNumber == number && !notedReason.empty()
                           ? std::move(notedReason)
                           : std::string(usualReason(number));
  notedNumber = 0;
  notedReason.clear();
  return reason;
}

}  // namespace host
