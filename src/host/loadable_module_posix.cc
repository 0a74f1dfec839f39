// SPDX-License-Identifier: MIT
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "host/loadable_module.h"

namespace host {

std::string programFolder() {
  std::array<char, 4096> target{};
  const ssize_t length = readlink("/proc/self/exe", target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) >= target.size()) return {};
  std::string path(target.data(), static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  if (path.front() != '/' || slash == std::string::npos) return {};
  path.resize(slash + 1);
  return path;
}

bool fileExists(const std::string& path) {
  struct stat facts {};
  return lstat(path.c_str(), &facts) == 0;
}

void* moduleSymbol(const std::string& path, const char* symbol, std::string& reason) {
  if (path.empty() || path.front() != '/') {
    reason = "not an absolute path";
    return nullptr;
  }
  // Every symbol bound now: a module that lacks one fails here, not in the middle of a run.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* words = dlerror();
    reason = words != nullptr ? words : "it cannot be loaded";
    return nullptr;
  }
  void* address = dlsym(module, symbol);
  if (address == nullptr) {
    const char* words = dlerror();
    reason = words != nullptr ? words : "the module lacks its entry";
  }
  return address;
}

}  // namespace host
