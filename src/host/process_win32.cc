// SPDX-License-Identifier: MIT
#include <windows.h>

#include "host/process.h"
#include "host/windows_host.h"

// The C runtime's own split of the command line into UTF-16 arguments, which a wmain gets.
struct StartupInfo {
  int newMode;
};
// NOLINTNEXTLINE(bugprone-reserved-identifier): the runtime's own name
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                              int expandWildcards, StartupInfo* startup);

namespace host {

HostConventions hostConventions() { return HostConventions::windows; }

std::vector<std::string> programArguments(int, char**) {
  int count = 0;
  wchar_t** arguments = nullptr;
  wchar_t** environment = nullptr;
  StartupInfo startup{0};
  std::vector<std::string> words;
  // No wildcard expansion: the words reach the program as they were typed.
  if (__wgetmainargs(&count, &arguments, &environment, 0, &startup) < 0) return words;
  for (int index = 1; index < count; ++index) words.push_back(narrow(arguments[index]));
  return words;
}

std::string windowsLineEnds(std::string_view text) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) lines += '\r';
    lines += text[at];
  }
  return lines;
}

// A Windows process without a standard handle gets none; nothing it opens takes its place.
void openMissingStandardDescriptors() {}

namespace {

void writeAll(DWORD which, std::string_view lines) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  const std::string converted = windowsLineEnds(lines);
  std::string_view text = converted;
  while (!text.empty()) {
    DWORD written = 0;
    if (!::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    text.remove_prefix(written);
  }
}

}  // namespace

void writeStandardOutput(std::string_view text) { writeAll(STD_OUTPUT_HANDLE, text); }

void writeStandardError(std::string_view text) { writeAll(STD_ERROR_HANDLE, text); }

}  // namespace host
