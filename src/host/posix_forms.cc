// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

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

bool allDigits(std::string_view text) {
  return !text.empty() && text.size() < 10 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string temporaryPath(std::string_view directory, std::string_view base, std::string_view host,
                          long process, unsigned serial) {
  return std::string(directory) + "." + std::string(base) + std::string(kTemporaryMark) +
         std::string(host) + "-" + std::to_string(process) + "-" + std::to_string(serial);
}

std::string temporarySibling(std::string_view temporary, unsigned serial) {
  return std::string(temporary.substr(0, temporary.find_last_of('-') + 1)) + std::to_string(serial);
}

bool parseTemporaryName(std::string_view name, TemporaryName& parsed) {
  const size_t mark = name.rfind(kTemporaryMark);
  if (!name.starts_with('.') || mark == std::string_view::npos || mark == 0) return false;
  std::string_view rest = name.substr(mark + kTemporaryMark.size());
  const size_t serial = rest.rfind('-');
  if (serial == std::string_view::npos || !allDigits(rest.substr(serial + 1))) return false;
  rest = rest.substr(0, serial);
  const size_t process = rest.rfind('-');
  if (process == std::string_view::npos || process == 0 || !allDigits(rest.substr(process + 1))) {
    return false;
  }
  parsed.host = std::string(rest.substr(0, process));
  parsed.process = std::stol(std::string(rest.substr(process + 1)));
  return true;
}

std::string temporaryNameHost(std::string_view name) {
  std::string cleaned(name.substr(0, 64));
  for (char& c : cleaned) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) c = '_';
  }
  return cleaned.empty() ? std::string("host") : cleaned;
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

Status statusOf(int hostError, bool directoryExists) {
  return {numberOf(hostError, directoryExists), std::strerror(hostError)};
}

}  // namespace host
