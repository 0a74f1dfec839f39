// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/failure_reason.h"
#include "host/file_system.h"
#include "host/posix_forms.h"

namespace host {

std::string hostPath(std::string_view text) {
  std::string path(text);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string lexicallyAbsolute(std::string_view text, std::string_view currentDirectory) {
  std::string path = hostPath(text);
  if (path.empty() || path.front() != '/') path = std::string(currentDirectory) + "/" + path;
  std::string normal = std::filesystem::path(path).lexically_normal().generic_string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

std::string parentDirectory(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

namespace {

int numberOf(int hostError, bool directoryExists) {
  switch (hostError) {
    case ENOENT: return directoryExists ? kFileNotFound : kPathNotFound;
    case ENOTDIR: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EROFS: return kWriteProtected;
    case ENOSPC:
    case kQuotaExceeded:
    case EFBIG: return kDiskFull;
    case EIO: return kDeviceFault;
    default: return kAccessDenied;  // EACCES, EPERM, EISDIR and the rest
  }
}

}  // namespace

int failureNumber(int hostError, bool directoryExists) {
  const int number = numberOf(hostError, directoryExists);
  noteFailureReason(number, std::strerror(hostError));
  return number;
}

}  // namespace host
