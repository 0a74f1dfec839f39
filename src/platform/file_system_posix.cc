/*
 * Serves the FileSystem interface with POSIX calls, through the single object that hostFileSystem
 * returns. Open files sit in a table, and a handle is an index into it, so a closed entry can be
 * given out again. An input is opened, read block by block until an empty block marks its end, and
 * closed. A block is a view into a mapping or a buffer that belongs to the table entry, so it is
 * valid only until the next readBlock or closeFile on that handle.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/file_system.h"

namespace platform {
namespace {

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// For "a/b.txt" this tests "a", for "/b.txt" the root, and for a bare "b.txt" the current
// directory.
bool parentExists(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return isDirectory(slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash)));
}

// An open file of the host. An input that is a regular file is mapped a window at a time;
// any other input is read into `buffer`.
struct OpenFile {
  int descriptor = -1;
  bool mapped = false;
  unsigned long long offset = 0;  // of the next block in the file
  unsigned long long size = 0;    // of the file when it was opened
  void* window = nullptr;
  // munmap needs the length that was mapped, and the last window of a file is usually shorter than
  // the others.
  size_t windowSize = 0;
  std::vector<char> buffer;
};

// Views of the mapped block dangle after this. Clearing the pointer makes a second call do
// nothing, which readBlock and closeFile rely on.
void releaseWindow(OpenFile& file) {
  if (file.window != nullptr) ::munmap(file.window, file.windowSize);
  file.window = nullptr;
}

int readInto(OpenFile& file, std::string_view& block) {
  // Allocated at the first read, so a mapped file never pays for a buffer.
  if (file.buffer.empty()) file.buffer.resize(kReadBlockSize);
  for (;;) {
    const ssize_t count = ::read(file.descriptor, file.buffer.data(), file.buffer.size());
    if (count >= 0) {
      block = std::string_view(file.buffer.data(), static_cast<size_t>(count));
      return 0;
    }
    // A signal that arrives before any data is no failure, so the read is tried again.
    if (errno != EINTR) return failureNumber(errno, true);
  }
}

// The offset grows by whole windows, so kMappedWindowSize has to be a multiple of the page size,
// or mmap refuses the second window.
int mapNextWindow(OpenFile& file, std::string_view& block) {
  block = {};
  // This also covers an empty file, since mmap rejects a length of zero. Bytes appended after the
  // open are not seen, because the size was taken then.
  if (file.offset >= file.size) return 0;
  const size_t length =
      static_cast<size_t>(std::min<unsigned long long>(kMappedWindowSize, file.size - file.offset));
  void* window = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.descriptor,
                        static_cast<off_t>(file.offset));
  if (window == MAP_FAILED) return failureNumber(errno, true);
  ::madvise(window, length, MADV_SEQUENTIAL);
  // The entry changes only once the mapping stands, so a failed call leaves no window to release
  // and the offset where it was.
  file.window = window;
  file.windowSize = length;
  file.offset += length;
  block = std::string_view(static_cast<const char*>(window), length);
  return 0;
}

struct HostFileSystem final : FileSystem {
  std::vector<OpenFile> files;  // by handle; a closed one has descriptor -1

  // Takes the first closed entry before growing the table: with 0, 1 and 2 open, closing 1 makes
  // the next open return 1. A stale copy of a handle may therefore lead to a different file.
  FileHandle adopt(int descriptor) {
    auto slot = std::find_if(files.begin(), files.end(),
                             [](const OpenFile& file) { return file.descriptor < 0; });
    if (slot == files.end()) slot = files.insert(files.end(), OpenFile{});
    *slot = OpenFile{};
    slot->descriptor = descriptor;
    return FileHandle{static_cast<int>(slot - files.begin())};
  }

  // Gives null for a handle that is out of range or closed. The pointer must not be kept across
  // adopt, which may move the entries when the table grows.
  OpenFile* find(FileHandle file) {
    if (file.id < 0 || static_cast<size_t>(file.id) >= files.size()) return nullptr;
    OpenFile& open = files[static_cast<size_t>(file.id)];
    return open.descriptor < 0 ? nullptr : &open;
  }

  int openForReading(std::string_view text, FileHandle& file) override {
    const std::string path = hostPath(text);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return failureNumber(errno, parentExists(path));
    struct stat info {};
    // The host lets a directory be opened read-only, so it has to be turned away here.
    if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
      ::close(descriptor);
      return kAccessDenied;
    }
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    file = adopt(descriptor);
    OpenFile& open = *find(file);
    // Only a regular file has a size that tells how much there is to map; a pipe or device keeps
    // mapped false and goes through readInto.
    if (S_ISREG(info.st_mode)) {
      open.mapped = true;
      open.size = static_cast<unsigned long long>(info.st_size);
    }
    return 0;
  }

  int readBlock(FileHandle handle, std::string_view& block) override {
    OpenFile* file = find(handle);
    if (file == nullptr) return kAccessDenied;
    // The old window goes first, so the previous block is lost even when this read fails.
    releaseWindow(*file);
    return file->mapped ? mapNextWindow(*file, block) : readInto(*file, block);
  }

  int createForWriting(std::string_view text, FileHandle mustNotReplace,
                       FileHandle& file) override {
    const std::string path = hostPath(text);
    // Opened without O_TRUNC first: the input must be recognised before anything is emptied.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) return failureNumber(errno, parentExists(path));
    struct stat created {};
    struct stat protectedFile {};
    if (::fstat(descriptor, &created) != 0) {
      // The close may overwrite errno, so the cause is kept first.
      const int error = errno;
      ::close(descriptor);
      return failureNumber(error, true);
    }
    // Device and inode together identify a file whatever name or link led to it. A handle that is
    // not open skips this comparison.
    const OpenFile* input = find(mustNotReplace);
    if (input != nullptr && ::fstat(input->descriptor, &protectedFile) == 0 &&
        created.st_dev == protectedFile.st_dev && created.st_ino == protectedFile.st_ino) {
      ::close(descriptor);
      return kAccessDenied;
    }
    // Only a file with contents is emptied: on ext4 a truncation to zero also makes the
    // close push everything written since to the disk, which a new file does not need.
    if (S_ISREG(created.st_mode) && created.st_size > 0 && ::ftruncate(descriptor, 0) != 0) {
      const int error = errno;
      ::close(descriptor);
      return failureNumber(error, true);
    }
    file = adopt(descriptor);
    return 0;
  }

  // The host may take only part of the bytes: if it takes 4 of 10, the loop goes on with the other
  // 6.
  int writeBytes(FileHandle handle, std::string_view bytes) override {
    const OpenFile* file = find(handle);
    if (file == nullptr) return kAccessDenied;
    while (!bytes.empty()) {
      const ssize_t count = ::write(file->descriptor, bytes.data(), bytes.size());
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return failureNumber(errno, true);
      // A write that takes nothing counts as a full disk; trying again could loop forever.
      if (count == 0) return kDiskFull;
      bytes.remove_prefix(static_cast<size_t>(count));
    }
    return 0;
  }

  int closeFile(FileHandle& handle) override {
    OpenFile* file = find(handle);
    // The caller's handle is reset before anything can fail, so closing it a second time returns
    // 0.
    handle = FileHandle{};
    if (file == nullptr) return 0;
    releaseWindow(*file);
    const int result = ::close(file->descriptor);
    const int error = errno;
    *file = OpenFile{};
    // Linux has released the descriptor even when close reports EINTR, and a second close could
    // hit a file opened since.
    return result == 0 || error == EINTR ? 0 : failureNumber(error, true);
  }

  std::vector<std::string> listDirectory(std::string_view text) override {
    std::vector<std::string> names;
    const std::string path = text.empty() ? std::string(".") : hostPath(text);
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) return names;
    while (const dirent* entry = ::readdir(directory)) names.emplace_back(entry->d_name);
    ::closedir(directory);
    return names;
  }

  int modificationYear(std::string_view text) override {
    const std::string path = hostPath(text);
    struct stat info {};
    // stat fails on a dangling link, and lstat then reads the link itself.
    if (::stat(path.c_str(), &info) != 0 && ::lstat(path.c_str(), &info) != 0) return 1980;
    std::tm local{};
    if (::localtime_r(&info.st_mtime, &local) == nullptr) return 1980;
    // tm_year counts from 1900, so 124 gives 2024. The bounds are the years a DOS date can hold,
    // 1980 plus 0 to 127.
    return std::clamp(local.tm_year + 1900, 1980, 2107);
  }

  // A path that cannot be examined equals nothing, not even itself.
  bool sameFileSystemObject(std::string_view a, std::string_view b) override {
    struct stat first {};
    struct stat second {};
    return ::stat(hostPath(a).c_str(), &first) == 0 && ::stat(hostPath(b).c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }

  std::string currentDirectory() override {
    std::vector<char> buffer(4096 + 1);
    for (;;) {
      if (::getcwd(buffer.data(), buffer.size()) != nullptr) break;
      // Only a buffer that is too small is worth another try, with 4097 bytes growing to 8194 and
      // so on.
      if (errno != ERANGE) return ".";
      buffer.resize(buffer.size() * 2);
    }
    std::string directory(buffer.data());
    if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
  }
};

}  // namespace

FileSystem& hostFileSystem() {
  static HostFileSystem host;
  return host;
}

std::string hostPath(std::string_view text) {
  std::string path(text);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// directoryExists matters for ENOENT alone, so callers that already hold an open descriptor simply
// pass true.
int failureNumber(int hostError, bool directoryExists) {
  switch (hostError) {
    case ENOENT: return directoryExists ? kFileNotFound : kPathNotFound;
    case ENOTDIR: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EROFS: return kWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EIO: return kDeviceFault;
    default: return kAccessDenied;  // EACCES, EPERM, EISDIR and the rest
  }
}

}  // namespace platform
