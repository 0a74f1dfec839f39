// SPDX-License-Identifier: MIT
// The programs started as a batch file would start them, on Windows.
// windows.h first: psapi.h takes its types.
#include <windows.h>

#include <psapi.h>

#include <filesystem>
#include <stdexcept>

#include "host/signals.h"
#include "host/windows_host.h"
#include "process_runner.h"

namespace {

// One argument quoted as the C runtime splits a command line: backslashes double only
// before a quote.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring text = L"\"";
  size_t backslashes = 0;
  for (const wchar_t character : argument) {
    if (character == L'\\') {
      ++backslashes;
      continue;
    }
    text.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += character;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

struct Started {
  PROCESS_INFORMATION process{};
  DWORD error = 0;          // why it could not be started
  HANDLE output = nullptr;  // the reading end of its standard output, or none
};

Started start(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& directory, bool captureOutput) {
  std::wstring commandLine = quoted(host::widen(program));
  for (const std::string& argument : arguments) commandLine += L" " + quoted(host::widen(argument));
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE nothing =
      ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
  Started started;
  HANDLE writeEnd = nothing;
  if (captureOutput) {
    if (!::CreatePipe(&started.output, &writeEnd, &inherited, 0)) throw std::runtime_error("pipe");
    ::SetHandleInformation(started.output, HANDLE_FLAG_INHERIT, 0);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = writeEnd;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  // No console of its own: the program runs as from a scheduled task, without a screen.
  // Wine refused a start once in a whole test run (the reason unseen): three tries.
  BOOL made = FALSE;
  for (int attempt = 0; attempt < 3 && !made; ++attempt) {
    if (attempt > 0) ::Sleep(250);
    made = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                            nullptr, host::widen(directory).c_str(), &startup, &started.process);
    started.error = made ? 0 : ::GetLastError();
  }
  ::CloseHandle(nothing);
  if (captureOutput) ::CloseHandle(writeEnd);
  if (!made) {
    if (started.output != nullptr) ::CloseHandle(started.output);
    started.output = nullptr;
  }
  return started;
}

int waitForExit(Started& started) {
  DWORD code = 127;
  ::WaitForSingleObject(started.process.hProcess, INFINITE);
  ::GetExitCodeProcess(started.process.hProcess, &code);
  return static_cast<int>(code);
}

void release(Started& started) {
  ::CloseHandle(started.process.hProcess);
  ::CloseHandle(started.process.hThread);
}

// Wine's own call for the host's name of a Windows path; none on Windows itself.
using UnixFileName = char*(CDECL*)(LPCWSTR);
UnixFileName unixFileName() {
  return reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
}

// A program of the host (by its absolute POSIX path, not a .exe), started by wine as it starts a
// Windows program. Wine neither waits for it nor learns its exit code: a shell runs it, sends its
// output to a file and then names a file after its exit code, which is waited for.
CommandRun runHostProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& directory) {
  const UnixFileName toUnix = unixFileName();
  if (toUnix == nullptr) throw std::logic_error("no host programs on this host");
  const TempDir exchange;
  char* const exchangeName = toUnix(host::widen(exchange.path).c_str());
  std::vector<std::string> words = {
      "-c",
      "e=$1; shift; \"$@\" </dev/null >\"$e/output\" 2>&1; echo $? >\"$e/code.new\"; "
      "mv \"$e/code.new\" \"$e/code\"",
      "sh", exchangeName, program};
  ::HeapFree(::GetProcessHeap(), 0, exchangeName);
  words.insert(words.end(), arguments.begin(), arguments.end());
  // Wine gives no handle of such a process: only the failure to start it is told.
  const Started started = start("Z:\\bin\\sh", words, directory, false);
  CommandRun run;
  if (started.error != 0) {
    run.standardOutput = "CreateProcess failed: " + std::to_string(started.error) + "\n";
    return run;
  }
  for (int waited = 0; !fileExists(exchange / "code"); waited += 10) {
    if (waited > 20 * 60 * 1000) throw std::runtime_error("the host's program did not end");
    ::Sleep(10);
  }
  run.exitCode = std::stoi(readFile(exchange / "code"));
  run.standardOutput = readFile(exchange / "output");
  return run;
}

}  // namespace

CommandRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& directory, long fileSizeLimit) {
  if (fileSizeLimit > 0) throw std::logic_error("no file size limit on this host");
  if (program.starts_with('/') && !program.ends_with(".exe")) {
    return runHostProgram(program, arguments, directory);
  }
  Started started = start(program, arguments, directory, true);
  CommandRun run;
  if (started.process.hProcess == nullptr) {
    run.exitCode = 127;  // as a shell tells a program it cannot start
    run.standardOutput = "CreateProcess failed: " + std::to_string(started.error) + "\n";
    return run;
  }
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(started.output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    run.standardOutput.append(buffer, got);
  }
  ::CloseHandle(started.output);
  run.exitCode = waitForExit(started);
  release(started);
  return run;
}

std::pair<int, long> runKrelnlForMemory(const std::vector<std::string>& arguments,
                                        const std::string& directory) {
  Started started = start(KRELNL_BINARY, arguments, directory, false);
  if (started.process.hProcess == nullptr) throw std::runtime_error("CreateProcess");
  const int code = waitForExit(started);
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  ::GetProcessMemoryInfo(started.process.hProcess, &counters, sizeof counters);
  release(started);
  return {code, static_cast<long>(counters.PeakWorkingSetSize / 1024)};
}

TempDir::TempDir() {
  static unsigned serial = 0;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    const std::filesystem::path candidate =
        base /
        ("krelnl-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(serial++));
    if (std::filesystem::create_directory(candidate)) {
      path = candidate.generic_string();
      return;
    }
  }
}

bool fileExists(const std::string& path) {
  return ::GetFileAttributesW(host::widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void setModificationYear(const std::string& path, int year) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(year);
  local.wMonth = 6;
  local.wDay = 15;
  local.wHour = 12;
  SYSTEMTIME universal{};
  FILETIME when{};
  ::TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal);
  ::SystemTimeToFileTime(&universal, &when);
  const HANDLE file = ::CreateFileW(host::widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  ::SetFileTime(file, nullptr, &when, &when);
  ::CloseHandle(file);
}

void feedPipe(FedPipe& pipe, const std::string& bytes) {
  static unsigned serial = 0;
  pipe.path = "\\\\.\\pipe\\krelnl-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
              std::to_string(serial++);
  const HANDLE server = ::CreateNamedPipeW(host::widen(pipe.path).c_str(), PIPE_ACCESS_OUTBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipe");
  pipe.writer = std::thread([bytes, server] {
    if (::ConnectNamedPipe(server, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED) {
      for (std::string_view rest = bytes; !rest.empty();) {
        DWORD count = 0;
        if (!::WriteFile(server, rest.data(), static_cast<DWORD>(rest.size()), &count, nullptr) ||
            count == 0) {
          break;
        }
        rest.remove_prefix(count);
      }
      // Everything written is read before the end closes.
      ::FlushFileBuffers(server);
    }
    ::CloseHandle(server);
  });
}

// The pipe's name is its only other end.
void releasePipeEnd(FedPipe&) {}

// The console's handler is what the host calls for a Ctrl-C.
void pressCtrlC() { host::consoleControl(CTRL_C_EVENT); }

// Under wine, through its shell.
bool canRunHostPrograms() { return unixFileName() != nullptr; }
