// SPDX-License-Identifier: MIT
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "host/posix_forms.h"
#include "host/signals.h"
#include "host/windows_host.h"

namespace host {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(std::max(length, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(std::max(length, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

namespace {

// The absolute form the host makes of a path, "." and ".." resolved and '/' turned into
// '\'; the text itself when the host cannot make one.
std::wstring fullPath(const std::wstring& path) {
  const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return path;
  full.resize(written);
  return full;
}

// The UTF-16 text of a path in the program's form. The root given as "/" is "/\" once a
// backslash is appended to it, which the host would read as the start of a UNC name: it
// is the root of the current drive, as on DOS.
std::wstring widePath(std::string_view text) {
  if (text.starts_with("/\\")) text.remove_prefix(1);
  return widen(text);
}

}  // namespace

std::wstring hostWidePath(std::string_view text) {
  std::wstring path = widePath(text);
  // Below the classic limit, less the room a directory needs for an 8.3 name. The host
  // counts the absolute form: a short relative path under a deep working directory is long.
  std::wstring full = fullPath(path);
  if (full.size() < MAX_PATH - 12) return path;
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

namespace {

int numberOf(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return kTooManyOpenFiles;
    case ERROR_WRITE_PROTECT: return kWriteProtected;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return kDiskFull;
    case ERROR_CRC:
    case ERROR_NOT_READY:
    case ERROR_IO_DEVICE:
    case ERROR_GEN_FAILURE:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT: return kDeviceFault;
    default: return kAccessDenied;  // access denied, sharing and lock violations, the rest
  }
}

// The system's message for an error code, without its closing period and line end.
std::string messageOf(unsigned long error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? narrow({text, length}) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(error) : message;
}

}  // namespace

Status windowsFailure(unsigned long error) { return {numberOf(error), messageOf(error)}; }

std::string_view directoryPart(std::string_view path) {
  const size_t separator = path.find_last_of("\\/");
  if (separator != std::string_view::npos) return path.substr(0, separator + 1);
  return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string_view();
}

namespace {

Status lastFailure() { return windowsFailure(::GetLastError()); }

// The volume and file index that tell one object of the file system from every other.
struct FileIdentity {
  DWORD volume = 0;
  DWORD high = 0;
  DWORD low = 0;
  bool operator==(const FileIdentity&) const = default;
};

bool identityOf(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return false;
  identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh,
              information.nFileIndexLow};
  return true;
}

// Opens what a path leads to (links followed) only to look at it; a directory too.
HANDLE openToLookAt(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool identityOf(const std::wstring& path, FileIdentity& identity) {
  const HANDLE handle = openToLookAt(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = identityOf(handle, identity);
  ::CloseHandle(handle);
  return known;
}

// True for a file on a disk, as against a device, a pipe or the console.
bool onDisk(HANDLE handle) { return ::GetFileType(handle) == FILE_TYPE_DISK; }

// An operation that may wait (a pipe, a device) is not begun after a break.
bool brokenBeforeWaiting(HANDLE handle) { return breakRequested() && !onDisk(handle); }

struct OpenFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool overlapped = false;  // a pipe or device, read and written so that a break ends a wait
  std::vector<char> buffer;
  // A file on a disk opened for reading: its size and last write when it was opened.
  bool stamped = false;
  LARGE_INTEGER size{};
  FILETIME written{};
};

// The size and last write of a file on a disk; false when the host cannot tell them.
bool stampOf(HANDLE handle, LARGE_INTEGER& size, FILETIME& written) {
  return onDisk(handle) && ::GetFileSizeEx(handle, &size) &&
         ::GetFileTime(handle, nullptr, nullptr, &written);
}

// A pipe or a device is opened anew for overlapped transfers, which a wait for the break
// can end where the host cannot cancel a blocked call (wine); a file on a disk, or one
// that cannot be opened so, stays as it is.
void allowBreakingWaits(OpenFile& file, DWORD access, DWORD sharing) {
  if (onDisk(file.handle)) return;
  const HANDLE again = ::ReOpenFile(file.handle, access, sharing, FILE_FLAG_OVERLAPPED);
  if (again == INVALID_HANDLE_VALUE) return;
  ::CloseHandle(file.handle);
  file.handle = again;
  file.overlapped = true;
}

// What a read or write that failed with `error` gives: a break that cancelled it, the end
// of a pipe whose writer is gone (when reading), or the error's failure number.
Status transferFailure(DWORD error, bool writing) {
  if (error == ERROR_OPERATION_ABORTED) return kBreakDuringWait;
  if (!writing && (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)) return 0;
  return windowsFailure(error);
}

// One read or write; `count` gets the bytes moved. An overlapped handle's is waited for
// together with the break, which cancels it. A Ctrl-C cancels a blocked call of any other.
Status transfer(const OpenFile& file, bool writing, char* data, DWORD size, DWORD& count) {
  count = 0;
  if (!file.overlapped) {
    const BOOL done = writing ? ::WriteFile(file.handle, data, size, &count, nullptr)
                              : ::ReadFile(file.handle, data, size, &count, nullptr);
    return done ? 0 : transferFailure(::GetLastError(), writing);
  }
  OVERLAPPED at{};
  at.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (at.hEvent == nullptr) return lastFailure();
  const BOOL done = writing ? ::WriteFile(file.handle, data, size, nullptr, &at)
                            : ::ReadFile(file.handle, data, size, nullptr, &at);
  DWORD error = done ? ERROR_SUCCESS : ::GetLastError();
  if (error == ERROR_IO_PENDING) {
    const HANDLE events[2] = {at.hEvent, static_cast<HANDLE>(breakEvent())};
    if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
      ::CancelIoEx(file.handle, &at);
    }
    error = ERROR_SUCCESS;
  }
  if (error == ERROR_SUCCESS && !::GetOverlappedResult(file.handle, &at, &count, TRUE)) {
    error = ::GetLastError();
  }
  ::CloseHandle(at.hEvent);
  if (error == ERROR_SUCCESS) return 0;
  count = 0;
  return transferFailure(error, writing);
}

// The handles that lock the run's temporary files: open without delete sharing, so that
// no other run can remove or rename them while this one may still rename them. Kept where
// the console's close handler reaches them.
constexpr int kLocksMax = 8;
std::atomic<HANDLE> lockHandles[kLocksMax];

HANDLE lockTemporary(const std::wstring& path) {
  const HANDLE lock = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (lock == INVALID_HANDLE_VALUE) return lock;
  for (std::atomic<HANDLE>& slot : lockHandles) {
    HANDLE none = nullptr;
    if (slot.compare_exchange_strong(none, lock)) return lock;
  }
  return lock;
}

void unlockTemporary(HANDLE lock) {
  if (lock == INVALID_HANDLE_VALUE) return;
  for (std::atomic<HANDLE>& slot : lockHandles) {
    HANDLE held = lock;
    if (slot.compare_exchange_strong(held, nullptr)) break;
  }
  ::CloseHandle(lock);
}

const std::string& hostName() {
  static const std::string name = [] {
    wchar_t text[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return temporaryNameHost(::GetComputerNameW(text, &size) ? narrow(text) : "");
  }();
  return name;
}

bool processAlive(long process) {
  const HANDLE handle =
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
  if (handle == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool alive = ::GetExitCodeProcess(handle, &code) && code == STILL_ACTIVE;
  ::CloseHandle(handle);
  return alive;
}

// Removes the temporary files of the program's naming in a directory (with its final
// separator, or empty) whose run can no longer rename them: not a live process of this
// host, and not held by a handle without delete sharing, which the delete respects.
void removeStaleTemporaries(const std::string& directory) {
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileExW(hostWidePath(directory + ".*").c_str(), FindExInfoBasic,
                                           &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = narrow(entry.cFileName);
    TemporaryName parsed;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !parseTemporaryName(name, parsed) ||
        (sameNameText(parsed.host, hostName()) && processAlive(parsed.process))) {
      continue;
    }
    ::DeleteFileW(hostWidePath(directory + name).c_str());
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
}

struct HostFileSystem final : FileSystem {
  std::vector<OpenFile> files;          // by handle; a closed one has no handle
  std::map<std::string, HANDLE> locks;  // of the run's temporary files, by path
  std::set<std::string> tidied;         // directories whose stale temporaries are gone
  unsigned serial = 0;

  void releaseLock(const std::string& path) {
    const auto lock = locks.find(path);
    if (lock == locks.end()) return;
    unlockTemporary(lock->second);
    locks.erase(lock);
  }

  void holdLock(const std::string& path) {
    const HANDLE lock = lockTemporary(hostWidePath(path));
    if (lock != INVALID_HANDLE_VALUE) locks[path] = lock;
  }

  // A name in the temporary file's directory that no file has: its serial replaced.
  std::string siblingTemporary(const std::string& path) {
    for (;;) {
      std::string candidate = temporarySibling(path, serial++);
      if (::GetFileAttributesW(hostWidePath(candidate).c_str()) == INVALID_FILE_ATTRIBUTES) {
        return candidate;
      }
    }
  }

  FileHandle adopt(HANDLE handle) {
    auto slot = std::find_if(files.begin(), files.end(), [](const OpenFile& file) {
      return file.handle == INVALID_HANDLE_VALUE;
    });
    if (slot == files.end()) slot = files.insert(files.end(), OpenFile{});
    *slot = OpenFile{};
    slot->handle = handle;
    return FileHandle{static_cast<int>(slot - files.begin())};
  }

  OpenFile* find(FileHandle file) {
    if (file.id < 0 || static_cast<size_t>(file.id) >= files.size()) return nullptr;
    OpenFile& open = files[static_cast<size_t>(file.id)];
    return open.handle == INVALID_HANDLE_VALUE ? nullptr : &open;
  }

  Status openForReading(std::string_view text, FileHandle& file) override {
    // Shared for writing too: a list that a mailer is still writing may be read.
    const HANDLE handle = ::CreateFileW(hostWidePath(text).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastFailure();
    file = adopt(handle);
    OpenFile& open = *find(file);
    open.stamped = stampOf(handle, open.size, open.written);
    allowBreakingWaits(open, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    return 0;
  }

  Status checkUnchanged(FileHandle handle) override {
    const OpenFile* file = find(handle);
    if (file == nullptr || !file->stamped) return 0;
    LARGE_INTEGER size{};
    FILETIME written{};
    if (!stampOf(file->handle, size, written)) return lastFailure();
    if (size.QuadPart == file->size.QuadPart && ::CompareFileTime(&written, &file->written) == 0) {
      return 0;
    }
    return {kDeviceFault, "the file changed while it was read"};
  }

  Status examineName(std::string_view text, bool followLinks, NameKind& kind) override {
    const std::wstring path = hostWidePath(text);
    kind = NameKind::absent;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = ::GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0
                                                                            : windowsFailure(error);
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !followLinks) {
      kind = NameKind::symbolicLink;
      return 0;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // What the link leads to: nothing where its target is missing.
      const HANDLE target = openToLookAt(path);
      if (target == INVALID_HANDLE_VALUE) return 0;
      BY_HANDLE_FILE_INFORMATION information{};
      const bool known = ::GetFileInformationByHandle(target, &information) != 0;
      ::CloseHandle(target);
      if (!known) return lastFailure();
      kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NameKind::directory
                                                                            : NameKind::regular;
      return 0;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      kind = NameKind::directory;
      return 0;
    }
    // A name of a device (NUL, COM1) is no file on a disk.
    const HANDLE existing = openToLookAt(path);
    const bool disk = existing != INVALID_HANDLE_VALUE && onDisk(existing);
    if (existing != INVALID_HANDLE_VALUE) ::CloseHandle(existing);
    kind = disk ? NameKind::regular : NameKind::device;
    return 0;
  }

  Status openRegularForReading(std::string_view text, FileHandle& file) override {
    if (Status failure = openForReading(text, file)) return failure;
    const OpenFile* open = find(file);
    if (open != nullptr && !open->overlapped && onDisk(open->handle)) return 0;
    closeFile(file);
    return kAccessDenied;
  }

  bool sameOpenFile(FileHandle a, FileHandle b) override {
    const OpenFile* first = find(a);
    FileIdentity identity;
    return first != nullptr && identityOf(first->handle, identity) && isOpenFile(identity, b);
  }

  Status readBlock(FileHandle handle, std::string_view& block) override {
    OpenFile* file = find(handle);
    if (file == nullptr) return kAccessDenied;
    if (file->buffer.empty()) file->buffer.resize(kReadBlockSize);
    if (brokenBeforeWaiting(file->handle)) return kBreakDuringWait;
    DWORD count = 0;
    Status failure =
        transfer(*file, false, file->buffer.data(), static_cast<DWORD>(file->buffer.size()), count);
    block = std::string_view(file->buffer.data(), count);
    return failure;
  }

  std::optional<std::uint64_t> positionedSize(FileHandle handle) override {
    const OpenFile* file = find(handle);
    LARGE_INTEGER size{};
    if (file == nullptr || file->overlapped || !onDisk(file->handle) ||
        !::GetFileSizeEx(file->handle, &size)) {
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  Status moveReadPosition(FileHandle handle, std::uint64_t offset) override {
    const OpenFile* file = find(handle);
    if (file == nullptr || file->overlapped || !onDisk(file->handle)) return kAccessDenied;
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(file->handle, to, nullptr, FILE_BEGIN) ? 0 : lastFailure();
  }

  bool isOpenFile(const FileIdentity& identity, FileHandle handle) {
    const OpenFile* file = find(handle);
    FileIdentity open;
    return file != nullptr && identityOf(file->handle, open) && open == identity;
  }

  // The guarded file that the identity is (open, or at its path), -1 for none.
  int guardedMatch(const FileIdentity& identity, const CreateGuard& guard) {
    for (size_t at = 0; at < guard.files.size(); ++at) {
      const GuardedFile& file = guard.files[at];
      FileIdentity named;
      if (isOpenFile(identity, file.handle) ||
          (!file.path.empty() && identityOf(hostWidePath(file.path), named) && identity == named)) {
        return static_cast<int>(at);
      }
    }
    return -1;
  }

  // The guarded file that the path leads to, -1 for none.
  int leadsToGuarded(const std::wstring& path, const CreateGuard& guard) {
    FileIdentity identity;
    return identityOf(path, identity) ? guardedMatch(identity, guard) : -1;
  }

  // The direct create: the name opened for writing as it stands and emptied.
  Status createThrough(const std::wstring& path, const CreateGuard& guard, CreatedFile& created) {
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastFailure();
    FileIdentity identity;
    if (identityOf(handle, identity)) created.guardedMatch = guardedMatch(identity, guard);
    if (created.guardedMatch >= 0) {
      ::CloseHandle(handle);
      return kAccessDenied;
    }
    if (onDisk(handle) && !::SetEndOfFile(handle)) {
      Status failure = lastFailure();
      ::CloseHandle(handle);
      return failure;
    }
    created.handle = adopt(handle);
    allowBreakingWaits(*find(created.handle), GENERIC_WRITE, FILE_SHARE_READ);
    return 0;
  }

  Status createForWriting(std::string_view text, const CreateGuard& guard,
                          CreatedFile& created) override {
    created = CreatedFile{};
    const std::wstring path = hostWidePath(text);
    created.guardedMatch = leadsToGuarded(path, guard);
    if (created.guardedMatch >= 0) return kAccessDenied;
    created.targetPath = std::string(text);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // A missing directory fails as the direct create would.
      if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
        if (!guard.followName) return lastFailure();
        return createThrough(path, guard, created);
      }
    } else {
      // A directory, a link or a device is opened as it stands, unless the name is never
      // followed: then it is refused.
      if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        if (!guard.followName) return kAccessDenied;
        return createThrough(path, guard, created);
      }
      const HANDLE existing = openToLookAt(path);
      const bool disk = existing != INVALID_HANDLE_VALUE && onDisk(existing);
      if (existing != INVALID_HANDLE_VALUE) ::CloseHandle(existing);
      if (!disk && !guard.followName) return kAccessDenied;
      if (!disk) return createThrough(path, guard, created);
      if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return kAccessDenied;
    }
    const std::string directory(directoryPart(text));
    const std::string base(text.substr(directory.size()));
    if (tidied.insert(directory).second) removeStaleTemporaries(directory);
    // Host and process tell runs apart and whether the run may still rename it; CREATE_NEW
    // leaves any other file of that name alone.
    const long process = static_cast<long>(::GetCurrentProcessId());
    for (;;) {
      const std::string candidate = temporaryPath(directory, base, hostName(), process, serial++);
      // Shared for deleting: a run that ends early removes it while it is still open.
      const HANDLE handle = ::CreateFileW(hostWidePath(candidate).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        created.handle = adopt(handle);
        created.placement = Placement::rename;
        created.temporaryPath = candidate;
        holdLock(candidate);
        noteTemporaryFile(candidate);
        return 0;
      }
      if (::GetLastError() != ERROR_FILE_EXISTS) return lastFailure();
    }
  }

  Status syncFile(FileHandle handle) override {
    const OpenFile* file = find(handle);
    if (file == nullptr) return kAccessDenied;
    if (!onDisk(file->handle)) return 0;
    return ::FlushFileBuffers(file->handle) ? 0 : lastFailure();
  }

  // No call starts the write-back of a range without waiting for it: FlushFileBuffers
  // at the end does it all.
  void startWriteBack(FileHandle, std::uint64_t, std::uint64_t) override {}

  // Every rename is written through: the directory has nothing left to flush.
  Status syncDirectory(std::string_view) override { return 0; }

  Status exchangeFiles(std::string_view from, std::string_view to) override {
    const std::string source(from);
    const std::wstring target = hostWidePath(to);
    if (::GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) return lastFailure();
    const std::string kept = siblingTemporary(source);
    const std::wstring keptPath = hostWidePath(kept);
    // The name keeps a file at every moment: a second link holds the previous file while
    // the new one replaces it; without links the host's own replacement keeps it as a
    // backup.
    releaseLock(source);
    bool moved = false;
    if (::CreateHardLinkW(keptPath.c_str(), target.c_str(), nullptr)) {
      moved = ::MoveFileExW(hostWidePath(source).c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
      if (!moved) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(keptPath.c_str());
        ::SetLastError(error);
      }
    } else {
      moved = ::ReplaceFileW(target.c_str(), hostWidePath(source).c_str(), keptPath.c_str(),
                             REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
    }
    if (!moved) {
      Status failure = lastFailure();
      holdLock(source);
      return failure;
    }
    if (!::MoveFileExW(keptPath.c_str(), hostWidePath(source).c_str(), MOVEFILE_WRITE_THROUGH)) {
      return lastFailure();
    }
    holdLock(source);
    return 0;
  }

  Status copyOver(std::string_view temporary, std::string_view path, bool sync) override {
    const std::wstring source = hostWidePath(temporary);
    if (!::CopyFileW(source.c_str(), hostWidePath(path).c_str(), FALSE)) return lastFailure();
    if (sync) {
      const HANDLE written = ::CreateFileW(hostWidePath(path).c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      const bool flushed = written != INVALID_HANDLE_VALUE && ::FlushFileBuffers(written);
      Status failure = flushed ? Status() : lastFailure();
      if (written != INVALID_HANDLE_VALUE) ::CloseHandle(written);
      if (failure) return failure;
    }
    return removeFile(temporary);
  }

  Status writeBytes(FileHandle handle, std::string_view bytes) override {
    const OpenFile* file = find(handle);
    if (file == nullptr) return kAccessDenied;
    if (brokenBeforeWaiting(file->handle)) return kBreakDuringWait;
    while (!bytes.empty()) {
      const DWORD asked = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
      DWORD count = 0;
      // The bytes are only read: the calls' buffer is not const for reading.
      if (Status failure = transfer(*file, true, const_cast<char*>(bytes.data()), asked, count)) {
        return failure;
      }
      if (count == 0) return kDiskFull;
      bytes.remove_prefix(count);
    }
    return 0;
  }

  Status rewriteBytes(FileHandle handle, std::uint64_t offset, std::string_view bytes) override {
    const OpenFile* file = find(handle);
    if (file == nullptr) return kAccessDenied;
    if (!onDisk(file->handle)) return 0;
    while (!bytes.empty()) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD count = 0;
      if (!::WriteFile(file->handle, bytes.data(), static_cast<DWORD>(bytes.size()), &count, &at)) {
        return lastFailure();
      }
      if (count == 0) return kDiskFull;
      bytes.remove_prefix(count);
      offset += count;
    }
    // A write at an offset moves the file's position; the next write goes to the end.
    const LARGE_INTEGER none{};
    return ::SetFilePointerEx(file->handle, none, nullptr, FILE_END) ? 0 : lastFailure();
  }

  Status openForAppending(std::string_view text, FileHandle& file) override {
    // Appending data only: two runs that log at once each add whole lines at the end.
    const HANDLE handle = ::CreateFileW(hostWidePath(text).c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastFailure();
    file = adopt(handle);
    return 0;
  }

  Status closeFile(FileHandle& handle) override {
    OpenFile* file = find(handle);
    handle = FileHandle{};
    if (file == nullptr) return 0;
    const bool closed = ::CloseHandle(file->handle) != 0;
    Status failure = closed ? Status() : lastFailure();
    *file = OpenFile{};
    return failure;
  }

  Status renameFile(std::string_view from, std::string_view to) override {
    const std::string source(from);
    releaseLock(source);
    if (!::MoveFileExW(hostWidePath(from).c_str(), hostWidePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return lastFailure();
    }
    forgetTemporaryFile(source);
    return 0;
  }

  Status removeFile(std::string_view text) override {
    const std::string path(text);
    releaseLock(path);
    const bool removed = ::DeleteFileW(hostWidePath(text).c_str()) != 0;
    const DWORD error = removed ? ERROR_SUCCESS : ::GetLastError();
    forgetTemporaryFile(path);
    return removed || error == ERROR_FILE_NOT_FOUND ? 0 : windowsFailure(error);
  }

  Status removeName(std::string_view text) override {
    // DeleteFileW removes a file's symbolic link itself and refuses a directory.
    if (::DeleteFileW(hostWidePath(text).c_str()) != 0) return 0;
    return lastFailure();
  }

  Status readDirectory(std::string_view text, std::vector<std::string>& names) override {
    names.clear();
    std::string pattern = text.empty() ? std::string(".") : std::string(text);
    // A directory that ends in its separator, or a drive alone, takes the wildcard as it is.
    pattern += directoryPart(pattern).size() == pattern.size() ? "*" : "\\*";
    // Every entry, by its long name only: the listing's own rule picks the candidates.
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileExW(hostWidePath(pattern).c_str(), FindExInfoBasic, &entry,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      // A drive's root without entries has not even "." to find.
      const DWORD error = ::GetLastError();
      return error == ERROR_FILE_NOT_FOUND ? 0 : windowsFailure(error);
    }
    do {
      names.push_back(narrow(entry.cFileName));
    } while (::FindNextFileW(search, &entry));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    return error == ERROR_NO_MORE_FILES ? 0 : windowsFailure(error);
  }

  int modificationYear(std::string_view text) override { return examineEntry(text).year; }

  EntryFacts examineEntry(std::string_view text) override {
    const std::wstring path = hostWidePath(text);
    EntryFacts facts;
    FILETIME written{};
    const HANDLE handle = openToLookAt(path);
    BY_HANDLE_FILE_INFORMATION information{};
    bool known =
        handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &information) != 0;
    if (known) {
      written = information.ftLastWriteTime;
      facts.kind = onDisk(handle) && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0
                       ? EntryKind::regular
                       : EntryKind::other;
    }
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    WIN32_FILE_ATTRIBUTE_DATA own{};
    // A dangling link gives its own time stamp; no entry at all is absent.
    if (!known && ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &own)) {
      written = own.ftLastWriteTime;
      known = true;
    } else if (!known) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        facts.kind = EntryKind::absent;
      }
    }
    SYSTEMTIME universal{};
    SYSTEMTIME local{};
    if (known && ::FileTimeToSystemTime(&written, &universal) &&
        ::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
      facts.year = std::clamp(static_cast<int>(local.wYear), 1980, 2107);
    }
    return facts;
  }

  bool sameFileSystemObject(std::string_view a, std::string_view b) override {
    FileIdentity first;
    FileIdentity second;
    return identityOf(hostWidePath(a), first) && identityOf(hostWidePath(b), second) &&
           first == second;
  }

  std::string currentDirectory() override {
    const DWORD length = ::GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return ".";
    std::wstring directory(length, L'\0');
    const DWORD written = ::GetCurrentDirectoryW(length, directory.data());
    if (written == 0 || written >= length) return ".";
    directory.resize(written);
    // A root keeps its separator: "C:" alone is the drive's current directory.
    if (directory.size() > 3 && directory.back() == L'\\') directory.pop_back();
    return narrow(directory);
  }

  std::string absolutePath(std::string_view path) override {
    std::wstring full = fullPath(widePath(path));
    if (full.size() > 3 && full.back() == L'\\') full.pop_back();
    return narrow(full);
  }

  std::string localDateTime() override {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    char text[32];
    (void)std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth,
                        now.wDay, now.wHour, now.wMinute, now.wSecond);
    return text;
  }

  // As Windows' own texts end their lines, which its older tools (type, find) expect.
  std::string_view textLineEnd() override { return "\r\n"; }
};

}  // namespace

char directorySeparator() { return '\\'; }

bool writtenDirectoriesMustBeGiven() { return false; }

bool directoriesAreSynced() { return false; }

void releaseTemporaryLocks() {
  for (std::atomic<HANDLE>& slot : lockHandles) {
    const HANDLE lock = slot.exchange(nullptr);
    if (lock != nullptr) ::CloseHandle(lock);
  }
}

bool sameNameText(std::string_view a, std::string_view b) {
  const std::wstring first = widen(a);
  const std::wstring second = widen(b);
  return ::CompareStringOrdinal(first.data(), static_cast<int>(first.size()), second.data(),
                                static_cast<int>(second.size()), TRUE) == CSTR_EQUAL;
}

FileSystem& hostFileSystem() {
  static HostFileSystem host;
  return host;
}

}  // namespace host
