/*
 * Offers file access as free functions over a bare descriptor, with no table behind them: the
 * caller owns each HostFile and closes it. Input is opened, handed to startBlockReader, and
 * fetched with nextBlock until the size is 0; stopBlockReader must then release the last window,
 * because closeFile knows nothing of the reader. Output goes from createForWriting through
 * writeBytes to closeFile. Functions that can fail return 0 or a failure number, while the
 * directory and time queries fall back to a default value.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <ctime>

namespace platform {
namespace {

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kDiskFull = 101;
constexpr int kWriteProtected = 150;

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The one place where a host error becomes a failure number; the path tells a missing
// file (its directory exists) from a missing directory.
int failureNumber(int error, const std::string& path) {
  switch (error) {
    // For "lists/a.txt" the result is 2 when "lists" is a directory and 3 when it is not.
    case ENOENT: {
      const size_t slash = path.find_last_of('/');
      const std::string parent =
          slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
      return isDirectory(parent) ? kFileNotFound : kPathNotFound;
    }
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

// Reads up to `capacity` bytes; `got` is 0 at the end of the file.
int readBytes(HostFile file, char* buffer, size_t capacity, size_t& got) {
  for (;;) {
    const ssize_t count = ::read(file.descriptor, buffer, capacity);
    if (count >= 0) {
      got = static_cast<size_t>(count);
      return 0;
    }
    // The name is no longer known here, and "." serves as a path whose parent is the current
    // directory.
    if (errno != EINTR) return failureNumber(errno, ".");
  }
}

}  // namespace

// A name that really contains a backslash cannot be reached, since each one is replaced.
std::string hostPath(std::string_view text) {
  std::string path(text);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The caller's file is set only on success; after a failure it keeps its old value.
int openForReading(std::string_view text, HostFile& file) {
  const std::string path = hostPath(text);
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return failureNumber(errno, path);
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(descriptor);
    return kAccessDenied;
  }
  ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
  file.descriptor = descriptor;
  return 0;
}

// The order matters: open without emptying, compare with the input, and only then truncate.
// Emptying first would destroy the input when both names lead to it.
int createForWriting(std::string_view text, HostFile mustNotReplace, HostFile& file) {
  const std::string path = hostPath(text);
  // Opened without O_TRUNC first: the input must be recognised before anything is emptied.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor < 0) return failureNumber(errno, path);
  struct stat created {};
  struct stat protectedFile {};
  if (::fstat(descriptor, &created) != 0) {
    // Saved because the close that follows may change errno.
    const int error = errno;
    ::close(descriptor);
    return failureNumber(error, path);
  }
  // A negative descriptor means there is nothing to protect. Otherwise equal device and inode
  // numbers reveal the same file behind a different name.
  if (mustNotReplace.descriptor >= 0 && ::fstat(mustNotReplace.descriptor, &protectedFile) == 0 &&
      created.st_dev == protectedFile.st_dev && created.st_ino == protectedFile.st_ino) {
    ::close(descriptor);
    return kAccessDenied;
  }
  // Only a file with contents is emptied: on ext4 a truncation to zero also makes the
  // close push everything written since to the disk, which a new file does not need.
  if (S_ISREG(created.st_mode) && created.st_size > 0 && ::ftruncate(descriptor, 0) != 0) {
    const int error = errno;
    ::close(descriptor);
    return failureNumber(error, path);
  }
  file.descriptor = descriptor;
  return 0;
}

BlockReader startBlockReader(HostFile file) {
  BlockReader reader;
  reader.file = file;
  struct stat info {};
  if (::fstat(file.descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
    reader.mapped = true;
    // Reading starts at the descriptor's current position, which must be a multiple of the page
    // size, as mmap accepts no other offset. The mapping does not move that position afterwards.
    reader.offset = static_cast<unsigned long long>(::lseek(file.descriptor, 0, SEEK_CUR));
    reader.size = static_cast<unsigned long long>(info.st_size);
  }
  return reader;
}

void stopBlockReader(BlockReader& reader) {
  if (reader.window != nullptr) ::munmap(reader.window, reader.windowSize);
  // Cleared so that stopping twice, or stopping after the last block, unmaps nothing a second
  // time.
  reader.window = nullptr;
}

// The buffer and its capacity limit only inputs that are read; a mapped block may be far larger
// than capacity. Callers must use the returned data and size and not assume that the bytes are in
// the buffer.
int nextBlock(BlockReader& reader, char* buffer, size_t capacity, const char*& data, size_t& size) {
  stopBlockReader(reader);
  if (!reader.mapped) {
    data = buffer;
    return readBytes(reader.file, buffer, capacity, size);
  }
  size = 0;
  data = buffer;
  // Needed before mmap, which fails for a length of zero. At the end data still points at the
  // buffer, with size 0.
  if (reader.offset >= reader.size) return 0;
  // A file of 5 MiB read from its start comes as windows of 2, 2 and 1 MiB.
  const size_t length = static_cast<size_t>(
      std::min<unsigned long long>(kMappedWindowSize, reader.size - reader.offset));
  void* window = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, reader.file.descriptor,
                        static_cast<off_t>(reader.offset));
  if (window == MAP_FAILED) return failureNumber(errno, ".");
  ::madvise(window, length, MADV_SEQUENTIAL);
  // Recorded only after the mapping has succeeded, so stopBlockReader never sees a failed address.
  reader.window = window;
  reader.windowSize = length;
  reader.offset += length;
  data = static_cast<const char*>(window);
  size = length;
  return 0;
}

int writeBytes(HostFile file, const char* data, size_t size) {
  // Each pass moves past what the host took, so a partial write resumes at the first byte not yet
  // written. Size 0 succeeds without a call.
  while (size > 0) {
    const ssize_t count = ::write(file.descriptor, data, size);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failureNumber(errno, ".");
    if (count == 0) return kDiskFull;
    data += count;
    size -= static_cast<size_t>(count);
  }
  return 0;
}

int closeFile(HostFile& file) {
  const int result = ::close(file.descriptor);
  // Set to -1 even on failure, because the number may soon belong to another file. Closing the
  // same HostFile again therefore fails with 5.
  file.descriptor = -1;
  return result == 0 || errno == EINTR ? 0 : failureNumber(errno, ".");
}

HostFile createMemoryFile() { return HostFile{::memfd_create("krelnl", MFD_CLOEXEC)}; }

void rewindFile(HostFile file) { ::lseek(file.descriptor, 0, SEEK_SET); }

// Links are followed on both sides, so a link and its target count as one object.
bool sameFileSystemObject(std::string_view a, std::string_view b) {
  struct stat first {};
  struct stat second {};
  return ::stat(hostPath(a).c_str(), &first) == 0 && ::stat(hostPath(b).c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string currentDirectory() {
  std::vector<char> buffer(4096 + 1);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) break;
    // ERANGE alone means the buffer is too small and leads to another round with twice the size.
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  std::string directory(buffer.data());
  // The size test keeps the root as "/" instead of an empty string.
  if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

// An empty name stands for the current directory. Entries such as "." and ".." are passed on as
// readdir gives them.
std::vector<std::string> listDirectory(std::string_view text) {
  std::vector<std::string> names;
  const std::string path = text.empty() ? std::string(".") : hostPath(text);
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return names;
  while (const dirent* entry = ::readdir(directory)) names.emplace_back(entry->d_name);
  ::closedir(directory);
  return names;
}

int modificationYear(std::string_view text) {
  const std::string path = hostPath(text);
  struct stat info {};
  // The second call is for a dangling link, where only the link itself can be examined.
  if (::stat(path.c_str(), &info) != 0 && ::lstat(path.c_str(), &info) != 0) return 1980;
  std::tm local{};
  if (::localtime_r(&info.st_mtime, &local) == nullptr) return 1980;
  return std::clamp(local.tm_year + 1900, 1980, 2107);
}

}  // namespace platform
