// SPDX-License-Identifier: MIT
// Ctrl-C and Ctrl-Break come to a console control handler, on a thread of their own; the
// run notes them and acts at its next console write, as on POSIX.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "host/signals.h"
#include "host/terminal.h"
#include "host/windows_host.h"

namespace host {
namespace {

std::atomic<bool> breakNoted{false};
HANDLE mainThread = nullptr;

// A report written and an exit code given where nothing may be allocated.
struct FixedReport {
  char text[128];
  DWORD length = 0;
  ExitStatus status = 0;
};

FixedReport outOfMemory;

// The temporary files of a run, kept where the handler and the end for want of memory
// reach them without allocating. The first character is written last.
constexpr int kTemporaryFilesMax = 4;
constexpr size_t kPathMax = 32768;
wchar_t temporaryFiles[kTemporaryFilesMax][kPathMax];
std::string temporaryNames[kTemporaryFilesMax];

void removeTemporaryFiles() {
  releaseTemporaryLocks();
  for (const wchar_t* path : temporaryFiles) {
    if (path[0] != L'\0') ::DeleteFileW(path);
  }
}

BOOL WINAPI onConsoleControl(DWORD event) { return consoleControl(event); }

[[noreturn]] void reportOutOfMemory() {
  restoreTerminalSettings();
  removeTemporaryFiles();
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  if (output != nullptr && output != INVALID_HANDLE_VALUE) {
    ::WriteFile(output, outOfMemory.text, outOfMemory.length, &written, nullptr);
  }
  ::ExitProcess(outOfMemory.status);
}

}  // namespace

void* breakEvent() {
  // Manual reset: once set, it stays set, as the break does.
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

int consoleControl(unsigned long event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    breakNoted = true;
    ::SetEvent(breakEvent());
    // A read or write that waits (a pipe, a device) ends now.
    if (mainThread != nullptr) ::CancelSynchronousIo(mainThread);
    return TRUE;
  }
  // The console is closed, or the user logs off: the process ends once this returns.
  restoreTerminalSettings();
  removeTemporaryFiles();
  return FALSE;
}

void installRunSignals() {
  ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &mainThread,
                    0, FALSE, DUPLICATE_SAME_ACCESS);
  // A process started with Ctrl-C ignored (a new process group) is not called for it.
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool breakRequested() { return breakNoted; }

// The console's close event comes on a thread of its own and ends the process once its
// handler returns; it cannot be held back, and its handler leaves the names alone.
void holdEndingSignals() {}
void releaseEndingSignals() {}

// No signal tells of a resize here: the console's window is read at each drawing instead.
bool takeRedrawRequest() { return consoleWindowChanged(); }

// Inputs are read, not mapped: nothing can fault under the reader.
void installInputFaultReport(std::string_view, unsigned char) {}
void noteMappedWindow(const void*, size_t) {}
void forgetMappedWindow(const void*) {}
bool inputFaultNoted() { return false; }

// Ctrl-C and the console's events come to a thread of the system's own, never to this one.
std::thread startQuietThread(std::function<void()> work) { return std::thread(std::move(work)); }

void endOutOfMemory() { reportOutOfMemory(); }

void installOutOfMemoryReport(std::string_view lines, ExitStatus status) {
  const std::string report = windowsLineEnds(lines);
  outOfMemory.length = static_cast<DWORD>(std::min(report.size(), sizeof outOfMemory.text));
  std::copy_n(report.data(), outOfMemory.length, outOfMemory.text);
  outOfMemory.status = status;
  std::set_new_handler(reportOutOfMemory);
}

void noteTemporaryFile(const std::string& path) {
  const std::wstring wide = hostWidePath(path);
  if (wide.empty() || wide.size() >= kPathMax) return;
  for (int slot = 0; slot < kTemporaryFilesMax; ++slot) {
    wchar_t* text = temporaryFiles[slot];
    if (text[0] != L'\0') continue;
    std::copy(wide.begin() + 1, wide.end(), text + 1);
    text[wide.size()] = L'\0';
    temporaryNames[slot] = path;
    std::atomic_thread_fence(std::memory_order_release);
    text[0] = wide[0];
    return;
  }
}

void forgetTemporaryFile(const std::string& path) {
  for (int slot = 0; slot < kTemporaryFilesMax; ++slot) {
    if (temporaryFiles[slot][0] != L'\0' && temporaryNames[slot] == path) {
      temporaryFiles[slot][0] = L'\0';
    }
  }
}

}  // namespace host
