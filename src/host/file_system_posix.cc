// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>

#include "host/file_system.h"
#include "host/posix_forms.h"
#include "host/signals.h"

namespace host {
namespace {

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An interrupted call that waited is made again, unless Ctrl-C interrupted it: the run
// ends at once then, however long the wait would have gone on.
bool retryAfter(int error) { return error == EINTR && !breakRequested(); }

Status failureOf(int error, bool directoryExists) {
  return error == EINTR ? kBreakDuringWait : statusOf(error, directoryExists);
}

// True when an operation on the file may wait for another process: a FIFO, a pipe, a
// device. A break noted before such a wait ends the run instead of waiting.
bool mayWait(const struct stat& info) { return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode); }

bool brokenBeforeWaiting(int descriptor) {
  struct stat info {};
  return breakRequested() && ::fstat(descriptor, &info) == 0 && mayWait(info);
}

// Opens a path, waiting as long as opening it takes (a FIFO waits for its other side).
int openWaiting(const std::string& path, int flags, mode_t mode = 0) {
  struct stat info {};
  if (breakRequested() && ::stat(path.c_str(), &info) == 0 && mayWait(info)) {
    errno = EINTR;
    return -1;
  }
  for (;;) {
    const int descriptor = ::open(path.c_str(), flags, mode);
    if (descriptor >= 0 || !retryAfter(errno)) return descriptor;
  }
}

bool parentExists(const std::string& path) { return isDirectory(parentDirectory(path)); }

// Opens a name that only a regular file may hold, for writing, without waiting: a FIFO, a
// device or a socket put there (by whoever may write the directory) is refused with 5,
// never opened so that the run waits for a reader or writes to a device. `characterDevice`
// lets a character device through, as a log led to /dev/null on purpose to silence it.
Status openRegularForWriting(const std::string& path, int flags, int& descriptor, mode_t mode = 0,
                             bool characterDevice = false) {
  constexpr std::string_view kNotRegular = "not a regular file";
  descriptor = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY, mode);
  // A FIFO without a reader refuses an open that would not wait.
  if (descriptor < 0) {
    return errno == ENXIO ? Status{kAccessDenied, std::string(kNotRegular)}
                          : failureOf(errno, parentExists(path));
  }
  struct stat info {};
  const bool examined = ::fstat(descriptor, &info) == 0;
  const bool regular =
      examined && (S_ISREG(info.st_mode) || (characterDevice && S_ISCHR(info.st_mode)));
  // From here on its writes wait as a regular file's do.
  const int status = regular ? ::fcntl(descriptor, F_GETFL) : -1;
  Status failure;
  if (examined && !regular) {
    failure = {kAccessDenied, std::string(kNotRegular)};
  } else if (status < 0 || ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) != 0) {
    failure = statusOf(errno, true);
  }
  if (failure) {
    ::close(descriptor);
    descriptor = -1;
  }
  return failure;
}

// The local-time year of a time stamp, clamped to the years a list's date may bear; 1980
// where the host cannot tell it.
int localYear(time_t stamp) {
  std::tm local{};
  if (::localtime_r(&stamp, &local) == nullptr) return 1980;
  return std::clamp(local.tm_year + 1900, 1980, 2107);
}

// What a listing's entry type tells for certain: a link, or a type the file system does
// not give, is to be looked at.
EntryKind listedKind(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryKind::regular;
    case DT_LNK:
    case DT_UNKNOWN: return EntryKind::unknown;
    default: return EntryKind::other;
  }
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where a symbolic link at `path` points, relative to the link's directory; empty when it
// is no link.
std::string linkTarget(const std::string& path) {
  std::vector<char> buffer(4096 + 1);
  const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  const std::string target(buffer.data(), static_cast<size_t>(length));
  return target.front() == '/' ? target : parentDirectory(path) + "/" + target;
}

// The name a symbolic link leads to in the end, followed link by link (at most 40, as the
// host does); `path` itself when it is no link. The result need not exist.
std::string finalTarget(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    const std::string next = linkTarget(current);
    if (next.empty()) return current;
    current = next;
  }
  return current;
}

// The file system of /proc, whose links the kernel makes.
constexpr long kProcessFileSystem = 0x9fa0;

// True when a user other than the run's may write into the directory open at `directory`:
// it is group- or world-writable, or another user's than the run's and root's.
bool othersMayWrite(int directory) {
  struct stat info {};
  if (::fstat(directory, &info) != 0) return true;
  const uid_t user = ::geteuid();
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (info.st_uid != user && info.st_uid != 0);
}

// A descriptor that closes itself.
struct Descriptor {
  int value = -1;
  explicit Descriptor(int opened) : value(opened) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (value >= 0) ::close(value);
  }
  void take(int opened) {
    if (value >= 0) ::close(value);
    value = opened;
  }
};

// True for a FIFO of another user than the run's in a directory that others may write: one
// that whoever may write there put in place of a file of the run, which nobody need ever read.
bool plantedFifo(const std::string& path, const struct stat& info) {
  if (!S_ISFIFO(info.st_mode) || info.st_uid == ::geteuid()) return false;
  const Descriptor directory(
      ::open(parentDirectory(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return directory.value < 0 || othersMayWrite(directory.value);
}

// The name a path leads to, its symbolic links followed a component at a time and never by
// name: each link is opened itself, and where it stands in a directory that others may
// write, followed only when it is the run's user's (5 otherwise), so that what is checked
// is what is followed. The result names no link (`linkFree`), but where a component cannot
// be looked at the rest is left as it stands for the open to fail as it would, and a link
// of the kernel's own (/proc/self/fd/1, whose target is no path) for the open to follow.
Status resolveGuardingLinks(const std::string& path, std::string& resolved, bool& linkFree) {
  constexpr int kOpenFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  std::vector<std::string> rest;  // the components still to walk, the next one last
  const auto push = [&rest](std::string_view text) {
    std::vector<std::string> parts;
    for (size_t from = 0; from <= text.size();) {
      const size_t to = std::min(text.find('/', from), text.size());
      if (to > from) parts.emplace_back(text.substr(from, to - from));
      from = to + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  const bool absolute = !path.empty() && path.front() == '/';
  Descriptor at(::open(absolute ? "/" : ".", kOpenFlags | O_DIRECTORY));
  std::string walked = absolute ? "/" : "";
  push(path);
  linkFree = true;
  const auto leaveRest = [&] {
    linkFree = false;
    resolved = walked;
    for (size_t index = rest.size(); index-- > 0;) {
      resolved += rest[index];
      if (index > 0) resolved += '/';
    }
    if (resolved.empty()) resolved = path;
    return 0;
  };
  if (at.value < 0) return leaveRest();
  for (int links = 0; !rest.empty();) {
    const std::string name = rest.back();
    Descriptor entry(::openat(at.value, name.c_str(), kOpenFlags));
    struct stat info {};
    if (entry.value < 0 || ::fstat(entry.value, &info) != 0) return leaveRest();
    rest.pop_back();
    if (S_ISLNK(info.st_mode)) {
      if (++links > 40) return statusOf(ELOOP, true);
      if (info.st_uid != ::geteuid() && othersMayWrite(at.value)) {
        return {kAccessDenied,
                "a symbolic link of another user in a directory that others may write"};
      }
      struct statfs kind {};
      if (::fstatfs(at.value, &kind) == 0 && kind.f_type == kProcessFileSystem) {
        rest.push_back(name);
        return leaveRest();
      }
      std::vector<char> target(4096 + 1);
      const ssize_t length = ::readlinkat(entry.value, "", target.data(), target.size() - 1);
      if (length <= 0) return statusOf(errno, true);
      const std::string_view text(target.data(), static_cast<size_t>(length));
      if (text.front() == '/') {
        at.take(::open("/", kOpenFlags | O_DIRECTORY));
        walked = "/";
        if (at.value < 0) return leaveRest();
      }
      push(text);
      continue;
    }
    if (rest.empty()) {
      resolved = walked + name;
      return 0;
    }
    if (!S_ISDIR(info.st_mode)) {
      rest.push_back(name);
      return leaveRest();
    }
    at.take(entry.value);
    entry.value = -1;
    walked += name + "/";
  }
  resolved = walked.empty() ? path : walked;
  return 0;
}

// This host's name as temporary names carry it.
const std::string& hostName() {
  static const std::string name = [] {
    char text[256] = {};
    return temporaryNameHost(::gethostname(text, sizeof text - 1) == 0 ? text : "");
  }();
  return name;
}

// The advisory lock that tells other runs a temporary file may still be renamed: on the
// open file description, so that it lasts while this descriptor is open, whatever else
// the process opens and closes. False where the file system has no locks.
bool lockDescriptor(int descriptor, bool writable) {
#ifdef F_OFD_SETLK
  struct flock lock {};
  lock.l_type = writable ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
#else
  (void)writable;
  return ::flock(descriptor, LOCK_SH | LOCK_NB) == 0;
#endif
}

// True when nobody holds a lock on the file: it could be locked for writing.
bool nobodyHoldsLock(int descriptor) {
#ifdef F_OFD_GETLK
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(descriptor, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
#else
  return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
#endif
}

bool processAlive(long process) {
  return process > 0 && (::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM);
}

// Removes the temporary files of the program's naming in a directory whose run can no
// longer rename them: not a live process of this host, and no lock held on it. A file
// that cannot be looked at or locked (a file system without locks) stays.
void removeStaleTemporaries(const std::string& directory) {
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return;
  const int at = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    TemporaryName name;
    if (!parseTemporaryName(entry->d_name, name)) continue;
    if (name.host == hostName() && processAlive(name.process)) continue;
    const int descriptor =
        ::openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) continue;
    struct stat open {};
    struct stat named {};
    if (::fstat(descriptor, &open) == 0 && S_ISREG(open.st_mode) &&
        ::fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        open.st_ino == named.st_ino && open.st_dev == named.st_dev && nobodyHoldsLock(descriptor)) {
      ::unlinkat(at, entry->d_name, 0);
    }
    ::close(descriptor);
  }
  ::closedir(listing);
}

// Where temporary files whose name may not be replaced are built.
std::string temporaryDirectory() {
  const char* chosen = std::getenv("TMPDIR");
  std::string directory = chosen != nullptr && chosen[0] == '/' ? chosen : "/tmp";
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

Status syncDescriptor(int descriptor) {
  for (;;) {
    if (::fdatasync(descriptor) == 0) return 0;
    if (errno != EINTR) return statusOf(errno, true);
  }
}

// An open file of the host. An input that is a regular file is mapped a window at a time,
// or copied into `buffer` at its offset while `copies` is asked for; any other input is
// read into `buffer`.
struct OpenFile {
  int descriptor = -1;
  bool mapped = false;
  bool copies = false;
  bool regular = false;           // a regular file, which can be read at positions
  unsigned long long offset = 0;  // of the next block in the file
  unsigned long long size = 0;    // of the file when it was opened
  struct timespec modified {};    // of the file when it was opened
  void* window = nullptr;
  size_t windowSize = 0;
  std::vector<char> buffer;
};

void releaseWindow(OpenFile& file) {
  if (file.window != nullptr) {
    forgetMappedWindow(file.window);
    ::munmap(file.window, file.windowSize);
  }
  file.window = nullptr;
}

Status readInto(OpenFile& file, std::string_view& block) {
  if (file.buffer.empty()) file.buffer.resize(kReadBlockSize);
  if (brokenBeforeWaiting(file.descriptor)) return kBreakDuringWait;
  for (;;) {
    const ssize_t count = ::read(file.descriptor, file.buffer.data(), file.buffer.size());
    if (count >= 0) {
      block = std::string_view(file.buffer.data(), static_cast<size_t>(count));
      return 0;
    }
    if (!retryAfter(errno)) return failureOf(errno, true);
  }
}

// The next block of a mapped file copied from its offset instead, where the next window
// would be.
Status copyAtOffset(OpenFile& file, std::string_view& block) {
  if (file.buffer.empty()) file.buffer.resize(kReadBlockSize);
  block = {};
  if (file.offset >= file.size) return 0;
  for (;;) {
    const ssize_t count = ::pread(file.descriptor, file.buffer.data(), file.buffer.size(),
                                  static_cast<off_t>(file.offset));
    if (count >= 0) {
      block = std::string_view(file.buffer.data(), static_cast<size_t>(count));
      file.offset += static_cast<unsigned long long>(count);
      return 0;
    }
    if (!retryAfter(errno)) return failureOf(errno, true);
  }
}

Status mapNextWindow(OpenFile& file, std::string_view& block) {
  block = {};
  if (file.offset >= file.size) return 0;
  // A window starts at a page; after a move to another offset the block starts inside it.
  static const unsigned long long pageSize =
      static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
  const unsigned long long start = file.offset - file.offset % pageSize;
  const size_t skip = static_cast<size_t>(file.offset - start);
  const size_t length =
      static_cast<size_t>(std::min<unsigned long long>(kMappedWindowSize, file.size - start));
  void* window =
      ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.descriptor, static_cast<off_t>(start));
  if (window == MAP_FAILED && errno == ENOMEM) {
    // Too little address space for a window: the rest is read in blocks instead.
    if (::lseek(file.descriptor, static_cast<off_t>(file.offset), SEEK_SET) < 0) {
      return statusOf(errno, true);
    }
    file.mapped = false;
    return readInto(file, block);
  }
  if (window == MAP_FAILED) return statusOf(errno, true);
  ::madvise(window, length, MADV_SEQUENTIAL);
  file.window = window;
  file.windowSize = length;
  noteMappedWindow(window, length);
  file.offset = start + length;
  block = std::string_view(static_cast<const char*>(window) + skip, length - skip);
  return 0;
}

struct HostFileSystem final : FileSystem {
  std::vector<OpenFile> files;  // by handle; a closed one has descriptor -1
  // The descriptors that hold the locks of the run's temporary files, by path, and of
  // the names that Placement::copy writes over.
  std::map<std::string, int> locks;
  std::map<std::string, int> copyTargets;
  std::set<std::string> tidied;  // directories whose stale temporaries are gone
  unsigned serial = 0;
  // The directory listed last, held open with its path and a '/': the starts of its
  // entries are read from it without walking that path again for each one.
  std::string listedDirectory;
  int listedDescriptor = -1;

  HostFileSystem() = default;
  HostFileSystem(const HostFileSystem&) = delete;
  HostFileSystem& operator=(const HostFileSystem&) = delete;
  ~HostFileSystem() override {
    if (listedDescriptor >= 0) ::close(listedDescriptor);
  }

  // Where `path` is looked up from: the directory listed last, with the entry's name, where
  // it names an entry of it; else the working directory, with the whole path.
  std::pair<int, const char*> entryPlace(const std::string& path) const {
    const size_t length = listedDirectory.size();
    if (listedDescriptor >= 0 && path.size() > length && path.starts_with(listedDirectory) &&
        path.find('/', length) == std::string::npos) {
      return {listedDescriptor, path.c_str() + length};
    }
    return {AT_FDCWD, path.c_str()};
  }

  void releaseLock(const std::string& path) {
    const auto lock = locks.find(path);
    if (lock == locks.end()) return;
    ::close(lock->second);
    locks.erase(lock);
  }

  // Makes a new, locked temporary file in `directory` for the name `base`.
  Status makeTemporary(const std::string& directory, const std::string& base, FileHandle& file,
                       std::string& temporaryPath) {
    if (tidied.insert(directory).second) removeStaleTemporaries(directory);
    // Host and process tell runs apart and whether the run may still rename it; O_EXCL
    // leaves any other file of that name alone.
    const std::string in = directory == "/" ? directory : directory + "/";
    for (;;) {
      const std::string candidate = host::temporaryPath(in, base, hostName(), ::getpid(), serial++);
      const int descriptor =
          ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (descriptor >= 0) {
        // A second descriptor of the same description keeps the lock after the file is
        // closed for writing, until it has taken its name.
        if (lockDescriptor(descriptor, true)) {
          const int holder = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
          if (holder >= 0) locks[candidate] = holder;
        }
        file = adopt(descriptor);
        temporaryPath = candidate;
        noteTemporaryFile(candidate);
        return 0;
      }
      if (errno != EEXIST) return statusOf(errno, true);
    }
  }

  // A sibling of a temporary file that no file has: its serial number replaced.
  std::string siblingTemporary(const std::string& path) {
    for (;;) {
      std::string candidate = temporarySibling(path, serial++);
      struct stat info {};
      if (::lstat(candidate.c_str(), &info) != 0) return candidate;
    }
  }

  FileHandle adopt(int descriptor) {
    auto slot = std::find_if(files.begin(), files.end(),
                             [](const OpenFile& file) { return file.descriptor < 0; });
    if (slot == files.end()) slot = files.insert(files.end(), OpenFile{});
    *slot = OpenFile{};
    slot->descriptor = descriptor;
    return FileHandle{static_cast<int>(slot - files.begin())};
  }

  OpenFile* find(FileHandle file) {
    if (file.id < 0 || static_cast<size_t>(file.id) >= files.size()) return nullptr;
    OpenFile& open = files[static_cast<size_t>(file.id)];
    return open.descriptor < 0 ? nullptr : &open;
  }

  Status openForReading(std::string_view text, FileHandle& file) override {
    const std::string path = hostPath(text);
    const int descriptor = openWaiting(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return failureOf(errno, parentExists(path));
    return adoptForReading(descriptor, false, file);
  }

  Status openRegularForReading(std::string_view text, FileHandle& file) override {
    const std::string path = hostPath(text);
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return failureOf(errno, parentExists(path));
    return adoptForReading(descriptor, true, file);
  }

  bool sameOpenFile(FileHandle a, FileHandle b) override {
    const OpenFile* first = find(a);
    const OpenFile* second = find(b);
    struct stat one {};
    struct stat other {};
    return first != nullptr && second != nullptr && ::fstat(first->descriptor, &one) == 0 &&
           ::fstat(second->descriptor, &other) == 0 && sameFile(one, other);
  }

  // Takes a descriptor open for reading as a file: a directory is refused, and anything
  // but a regular file when `regularOnly`.
  Status adoptForReading(int descriptor, bool regularOnly, FileHandle& file) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode) ||
        (regularOnly && !S_ISREG(info.st_mode))) {
      ::close(descriptor);
      return kAccessDenied;
    }
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    file = adopt(descriptor);
    OpenFile& open = *find(file);
    if (S_ISREG(info.st_mode)) {
      open.mapped = true;
      open.regular = true;
      open.size = static_cast<unsigned long long>(info.st_size);
      open.modified = info.st_mtim;
    }
    return 0;
  }

  Status checkUnchanged(FileHandle handle) override {
    const OpenFile* file = find(handle);
    if (file == nullptr || !file->regular) return 0;
    struct stat now {};
    if (::fstat(file->descriptor, &now) != 0) return statusOf(errno, true);
    if (static_cast<unsigned long long>(now.st_size) == file->size &&
        now.st_mtim.tv_sec == file->modified.tv_sec &&
        now.st_mtim.tv_nsec == file->modified.tv_nsec) {
      return 0;
    }
    return {kDeviceFault, "the file changed while it was read"};
  }

  Status examineName(std::string_view text, bool followLinks, NameKind& kind) override {
    struct stat info {};
    const int result = followLinks ? ::stat(hostPath(text).c_str(), &info)
                                   : ::lstat(hostPath(text).c_str(), &info);
    if (result != 0) {
      kind = NameKind::absent;
      // A look at a name never waits: an interrupted one is a failure like any other.
      return errno == ENOENT ? 0 : statusOf(errno, parentExists(hostPath(text)));
    }
    kind = S_ISREG(info.st_mode)                            ? NameKind::regular
           : S_ISLNK(info.st_mode)                          ? NameKind::symbolicLink
           : S_ISDIR(info.st_mode)                          ? NameKind::directory
           : S_ISFIFO(info.st_mode)                         ? NameKind::fifo
           : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? NameKind::device
                                                            : NameKind::other;
    return 0;
  }

  Status readBlock(FileHandle handle, std::string_view& block) override {
    OpenFile* file = find(handle);
    if (file == nullptr) return kAccessDenied;
    releaseWindow(*file);
    // A window that faulted was read as zeros: the read fails here, and the run with it.
    if (inputFaultNoted()) {
      return {kDeviceFault, "the file could not be read where it was mapped"};
    }
    if (!file->mapped) return readInto(*file, block);
    return file->copies ? copyAtOffset(*file, block) : mapNextWindow(*file, block);
  }

  void preferCopies(FileHandle handle, bool copied) override {
    if (OpenFile* file = find(handle)) file->copies = copied;
  }

  // Read without mapping the file, and without asking what it is first (the caller has):
  // for a few bytes, a mapping and a second look cost more than the copy. A FIFO or a
  // directory that took the name meanwhile refuses the read.
  Status readFileStart(std::string_view text, size_t most, std::string& bytes,
                       bool& opened) override {
    const std::string path = hostPath(text);
    bytes.clear();
    opened = false;
    const auto [from, name] = entryPlace(path);
    const int descriptor = ::openat(from, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return failureOf(errno, parentExists(path));
    opened = true;
    bytes.resize(most);
    ssize_t count = -1;
    int error = 0;
    do {
      count = ::pread(descriptor, bytes.data(), most, 0);
      error = count < 0 ? errno : 0;
    } while (count < 0 && retryAfter(error));
    ::close(descriptor);
    bytes.resize(count < 0 ? 0 : static_cast<size_t>(count));
    if (count >= 0) return 0;
    if (error == ESPIPE || error == EISDIR || error == EAGAIN) return kAccessDenied;
    return failureOf(error, true);
  }

  std::optional<std::uint64_t> positionedSize(FileHandle handle) override {
    const OpenFile* file = find(handle);
    if (file == nullptr || !file->regular) return std::nullopt;
    return file->size;
  }

  Status moveReadPosition(FileHandle handle, std::uint64_t offset) override {
    OpenFile* file = find(handle);
    if (file == nullptr || !file->regular) return kAccessDenied;
    releaseWindow(*file);
    file->offset = offset;
    // A file read in blocks since its window could not be mapped reads on from there.
    if (!file->mapped && ::lseek(file->descriptor, static_cast<off_t>(offset), SEEK_SET) < 0) {
      return statusOf(errno, true);
    }
    return 0;
  }

  // True when `info` is the file that a handle is open on.
  bool isOpenFile(const struct stat& info, FileHandle handle) {
    struct stat open {};
    const OpenFile* file = find(handle);
    return file != nullptr && ::fstat(file->descriptor, &open) == 0 && sameFile(info, open);
  }

  // The guarded file that `info` is (open, or at its path), -1 for none.
  int guardedMatch(const struct stat& info, const CreateGuard& guard) {
    for (size_t at = 0; at < guard.files.size(); ++at) {
      const GuardedFile& file = guard.files[at];
      struct stat named {};
      if (isOpenFile(info, file.handle) ||
          (!file.path.empty() && ::stat(hostPath(file.path).c_str(), &named) == 0 &&
           sameFile(info, named))) {
        return static_cast<int>(at);
      }
    }
    return -1;
  }

  // The guarded file that the name is or leads to (links followed, unless the guard says
  // otherwise), or for a name not there yet, whose name it would be made under; -1 for none.
  int leadsToGuarded(const std::string& path, const CreateGuard& guard) {
    struct stat info {};
    const int looked =
        guard.followName ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (looked == 0) return guardedMatch(info, guard);
    const std::string current = currentDirectory();
    const std::string made =
        lexicallyAbsolute(guard.followName ? finalTarget(path) : path, current);
    for (size_t at = 0; at < guard.files.size(); ++at) {
      const std::string_view other = guard.files[at].path;
      if (!other.empty() && lexicallyAbsolute(finalTarget(hostPath(other)), current) == made) {
        return static_cast<int>(at);
      }
    }
    return -1;
  }

  // Refuses an open descriptor that is a guarded file: 5 and which, the descriptor closed.
  Status refuseGuarded(int descriptor, const CreateGuard& guard, CreatedFile& created) {
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0) {
      const int error = errno;
      ::close(descriptor);
      return statusOf(error, true);
    }
    created.guardedMatch = guardedMatch(opened, guard);
    if (created.guardedMatch < 0) return 0;
    ::close(descriptor);
    return kAccessDenied;
  }

  // The direct create: the name opened for writing as it stands and emptied; with
  // `noFollow` (O_NOFOLLOW), a link there is refused.
  Status createThrough(const std::string& path, const CreateGuard& guard, int noFollow,
                       CreatedFile& created) {
    // Opened without O_TRUNC first: a guarded file must be recognised before anything is
    // emptied.
    const int descriptor = openWaiting(path, O_WRONLY | O_CREAT | noFollow | O_CLOEXEC, 0666);
    if (descriptor < 0) return failureOf(errno, parentExists(path));
    if (Status failure = refuseGuarded(descriptor, guard, created)) return failure;
    struct stat made {};
    // Only a file with contents is emptied: on ext4 a truncation to zero also makes the
    // close push everything written since to the disk, which a new file does not need.
    if (::fstat(descriptor, &made) != 0 ||
        (S_ISREG(made.st_mode) && made.st_size > 0 && ::ftruncate(descriptor, 0) != 0)) {
      const int error = errno;
      ::close(descriptor);
      return statusOf(error, true);
    }
    created.handle = adopt(descriptor);
    return 0;
  }

  // True when the name may be written under a temporary name and replaced: it is absent or
  // a regular file, and its directory lets a file be made and that name be replaced.
  bool replaceable(const std::string& path) {
    struct stat own {};
    const bool exists = ::lstat(path.c_str(), &own) == 0;
    if (exists && !S_ISREG(own.st_mode)) return false;
    if (!exists && errno != ENOENT) return false;
    const std::string directory = parentDirectory(path);
    struct stat parent {};
    if (::access(directory.c_str(), W_OK | X_OK) != 0 || ::stat(directory.c_str(), &parent) != 0) {
      return false;
    }
    // In a directory with the sticky bit only the owner of a name, or of the directory,
    // may replace it.
    const uid_t user = ::geteuid();
    return !exists || (parent.st_mode & S_ISVTX) == 0 || user == 0 || own.st_uid == user ||
           parent.st_uid == user;
  }

  Status createForWriting(std::string_view text, const CreateGuard& guard,
                          CreatedFile& created) override {
    created = CreatedFile{};
    // A name that is never followed is looked at as it stands; any other has its links
    // walked, each one checked where others may write.
    std::string path = hostPath(text);
    bool linkFree = true;
    if (guard.followName) {
      if (Status refused = resolveGuardingLinks(hostPath(text), path, linkFree)) return refused;
    }
    created.guardedMatch = leadsToGuarded(path, guard);
    if (created.guardedMatch >= 0) return kAccessDenied;
    // What the walk checked is what is opened: a link put there since is refused.
    const int noFollow = linkFree ? O_NOFOLLOW : 0;
    // A walked name is the target itself: a link put there since is never read.
    const std::string target = linkFree ? path : finalTarget(path);
    created.targetPath = target;
    struct stat own {};
    const bool exists = ::lstat(target.c_str(), &own) == 0;
    // A device or a FIFO, or a name the host refuses to look at, is opened as it stands;
    // a name that is never followed is never written through.
    if ((exists && !S_ISREG(own.st_mode)) || (!exists && errno != ENOENT)) {
      if (!guard.followName) return exists ? kAccessDenied : failureOf(errno, true);
      if (exists && plantedFifo(target, own)) {
        return {kAccessDenied, "a FIFO of another user in a directory that others may write"};
      }
      return createThrough(path, guard, noFollow, created);
    }
    const std::string base(splitPath(target).name);
    if (replaceable(target)) {
      // An existing file that may not be written fails as the direct create would.
      if (::access(target.c_str(), W_OK) != 0 && errno != ENOENT) return statusOf(errno, true);
      created.placement = Placement::rename;
      return makeTemporary(parentDirectory(target), base, created.handle, created.temporaryPath);
    }
    if (!exists) return createThrough(path, guard, noFollow, created);
    // A file that may be written but not replaced: opened now, as the direct create would
    // be, so that it fails as that would, and written over only once the run has succeeded.
    // It was a regular file a moment ago: one put in its place since is never waited for.
    int descriptor = -1;
    if (Status failure =
            openRegularForWriting(target, O_WRONLY | noFollow | O_CLOEXEC, descriptor)) {
      return failure;
    }
    if (Status failure = refuseGuarded(descriptor, guard, created)) return failure;
    created.placement = Placement::copy;
    Status failure =
        makeTemporary(temporaryDirectory(), base, created.handle, created.temporaryPath);
    if (failure) {
      ::close(descriptor);
      return failure;
    }
    copyTargets[created.temporaryPath] = descriptor;
    return 0;
  }

  Status syncFile(FileHandle handle) override {
    const OpenFile* file = find(handle);
    if (file == nullptr) return kAccessDenied;
    struct stat info {};
    if (::fstat(file->descriptor, &info) != 0) return statusOf(errno, true);
    return S_ISREG(info.st_mode) ? syncDescriptor(file->descriptor) : 0;
  }

  void startWriteBack(FileHandle handle, std::uint64_t offset, std::uint64_t length) override {
#if defined(__linux__)
    const OpenFile* file = find(handle);
    // A FIFO or a device refuses it, and is synced at the end as before.
    if (file != nullptr) {
      (void)::sync_file_range(file->descriptor, static_cast<off_t>(offset),
                              static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
    }
#else
    (void)handle, (void)offset, (void)length;
#endif
  }

  Status syncDirectory(std::string_view text) override {
    const int descriptor = ::open(hostPath(text).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory that this user may write but not read cannot be opened to be synced.
    if (descriptor < 0) return errno == EACCES ? 0 : statusOf(errno, true);
    Status failure;
    while (::fsync(descriptor) != 0) {
      if (errno == EINTR) continue;
      // A file system that cannot sync a directory (some network ones) keeps its names
      // as it keeps them: nothing that the run can do better.
      if (errno != EINVAL && errno != ENOTSUP) failure = statusOf(errno, true);
      break;
    }
    ::close(descriptor);
    return failure;
  }

  Status renameFile(std::string_view from, std::string_view to) override {
    const std::string source = hostPath(from);
    const std::string target = hostPath(to);
    if (::rename(source.c_str(), target.c_str()) != 0) return statusOf(errno, parentExists(target));
    forgetTemporaryFile(source);
    releaseLock(source);
    return 0;
  }

  // A rename over a file makes ext4 start the new file's writeback and wait for it (0.5 ms
  // for a 100 KB extract); an exchange and the removal of the previous file do not. While
  // the previous file has the temporary name the process is alive, so no run removes it.
  Status replaceFile(std::string_view from, std::string_view to) override {
#ifdef RENAME_EXCHANGE
    const std::string source = hostPath(from);
    const std::string target = hostPath(to);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
      releaseLock(source);
      ::unlink(source.c_str());
      forgetTemporaryFile(source);
      return 0;
    }
#endif
    return renameFile(from, to);
  }

  // The exchange where the host has no call for it: `to` keeps a name for its file while
  // the new one takes its place at one step, where the file system has hard links.
  Status exchangeByLinks(const std::string& source, const std::string& target) {
    const std::string kept = siblingTemporary(source);
    if (::link(target.c_str(), kept.c_str()) != 0) {
      // No hard links: the name is without a file for a moment.
      if (::rename(target.c_str(), kept.c_str()) != 0) return statusOf(errno, true);
    }
    if (::rename(source.c_str(), target.c_str()) != 0) {
      const int error = errno;
      struct stat info {};
      if (::lstat(target.c_str(), &info) == 0) {
        ::unlink(kept.c_str());
      } else {
        (void)::rename(kept.c_str(), target.c_str());
      }
      return statusOf(error, true);
    }
    return ::rename(kept.c_str(), source.c_str()) == 0 ? 0 : statusOf(errno, true);
  }

  Status exchangeFiles(std::string_view from, std::string_view to) override {
    const std::string source = hostPath(from);
    const std::string target = hostPath(to);
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) return statusOf(errno, parentExists(target));
    // What `to` holds is locked before it goes under the temporary name.
    const int held = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Without a lock (a file system that has none) the process number alone keeps other
    // runs from it.
    if (held >= 0) (void)lockDescriptor(held, false);
    Status failure;
#ifdef RENAME_EXCHANGE
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
      const int error = errno;
      failure = error == EINVAL || error == ENOSYS || error == ENOTSUP
                    ? exchangeByLinks(source, target)
                    : statusOf(error, parentExists(target));
    }
#else
    failure = exchangeByLinks(source, target);
#endif
    if (failure) {
      if (held >= 0) ::close(held);
      return failure;
    }
    releaseLock(source);
    if (held >= 0) locks[source] = held;
    return 0;
  }

  Status copyOver(std::string_view temporary, std::string_view text, bool sync) override {
    const std::string source = hostPath(temporary);
    int descriptor = -1;
    if (const auto held = copyTargets.find(source); held != copyTargets.end()) {
      descriptor = held->second;
      copyTargets.erase(held);
    } else {
      if (Status failure =
              openRegularForWriting(hostPath(text), O_WRONLY | O_CLOEXEC, descriptor)) {
        return failure;
      }
    }
    Status failure;
    const int input = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0 || ::ftruncate(descriptor, 0) != 0) failure = statusOf(errno, true);
    std::vector<char> buffer(failure.ok() ? size_t{1} << 20 : 0);
    while (failure.ok()) {
      const ssize_t count = ::read(input, buffer.data(), buffer.size());
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) failure = statusOf(errno, true);
      if (count <= 0) break;
      std::string_view rest(buffer.data(), static_cast<size_t>(count));
      while (failure.ok() && !rest.empty()) {
        const ssize_t written = ::write(descriptor, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) failure = statusOf(errno, true);
        if (written == 0) failure = kDiskFull;
        if (written > 0) rest.remove_prefix(static_cast<size_t>(written));
      }
    }
    if (input >= 0) ::close(input);
    if (failure.ok() && sync) failure = syncDescriptor(descriptor);
    if (::close(descriptor) != 0 && failure.ok() && errno != EINTR) {
      failure = statusOf(errno, true);
    }
    if (failure.ok()) removeFile(source);
    return failure;
  }

  Status removeFile(std::string_view text) override {
    const std::string path = hostPath(text);
    const int result = ::unlink(path.c_str());
    const int error = errno;
    forgetTemporaryFile(path);
    releaseLock(path);
    if (const auto held = copyTargets.find(path); held != copyTargets.end()) {
      ::close(held->second);
      copyTargets.erase(held);
    }
    return result == 0 || error == ENOENT ? 0 : statusOf(error, true);
  }

  Status removeName(std::string_view text) override {
    // unlink never follows a link, and refuses a directory.
    const std::string path = hostPath(text);
    if (::unlink(path.c_str()) == 0) return 0;
    const int error = errno;
    return statusOf(error, parentExists(path));
  }

  Status writeBytes(FileHandle handle, std::string_view bytes) override {
    const OpenFile* file = find(handle);
    if (file == nullptr) return kAccessDenied;
    while (!bytes.empty()) {
      // A FIFO whose reader stopped reading takes part of a write and then waits for room:
      // a break that cut the wait short ends the run instead of waiting again.
      if (brokenBeforeWaiting(file->descriptor)) return kBreakDuringWait;
      const ssize_t count = ::write(file->descriptor, bytes.data(), bytes.size());
      if (count < 0 && retryAfter(errno)) continue;
      if (count < 0) return failureOf(errno, true);
      if (count == 0) return kDiskFull;
      bytes.remove_prefix(static_cast<size_t>(count));
    }
    return 0;
  }

  Status rewriteBytes(FileHandle handle, std::uint64_t offset, std::string_view bytes) override {
    const OpenFile* file = find(handle);
    if (file == nullptr) return kAccessDenied;
    struct stat info {};
    if (::fstat(file->descriptor, &info) != 0) return statusOf(errno, true);
    if (!S_ISREG(info.st_mode)) return 0;
    while (!bytes.empty()) {
      const ssize_t count =
          ::pwrite(file->descriptor, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return statusOf(errno, true);
      if (count == 0) return kDiskFull;
      bytes.remove_prefix(static_cast<size_t>(count));
      offset += static_cast<std::uint64_t>(count);
    }
    return 0;
  }

  Status openForAppending(std::string_view text, FileHandle& file) override {
    std::string path;
    bool linkFree = true;
    if (Status refused = resolveGuardingLinks(hostPath(text), path, linkFree)) return refused;
    // A name that the walk left no link is opened so: a link put there since is refused.
    // Only a regular file or a character device is appended to: a FIFO put in the log's
    // place would hold the run for ever, waiting for a reader.
    int descriptor = -1;
    if (Status failure = openRegularForWriting(
            path, O_WRONLY | O_APPEND | O_CREAT | (linkFree ? O_NOFOLLOW : 0) | O_CLOEXEC,
            descriptor, 0666, true)) {
      return failure;
    }
    file = adopt(descriptor);
    return 0;
  }

  Status closeFile(FileHandle& handle) override {
    OpenFile* file = find(handle);
    handle = FileHandle{};
    if (file == nullptr) return 0;
    releaseWindow(*file);
    const int result = ::close(file->descriptor);
    const int error = errno;
    *file = OpenFile{};
    return result == 0 || error == EINTR ? 0 : statusOf(error, true);
  }

  Status readDirectory(std::string_view text, std::vector<std::string>& names) override {
    std::vector<EntryKind> kinds;
    return readDirectoryKinds(text, names, kinds);
  }

  Status readDirectoryKinds(std::string_view text, std::vector<std::string>& names,
                            std::vector<EntryKind>& kinds) override {
    names.clear();
    kinds.clear();
    const std::string path = text.empty() ? std::string(".") : hostPath(text);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return statusOf(errno, parentExists(path));
    DIR* directory = ::fdopendir(descriptor);
    if (directory == nullptr) {
      const int error = errno;
      ::close(descriptor);
      // Read as an empty directory, a listing without memory would end with "no nodelist".
      if (error == ENOMEM) endOutOfMemory();
      return statusOf(error, true);
    }
    if (listedDescriptor >= 0) ::close(listedDescriptor);
    listedDescriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    listedDirectory = path.ends_with('/') ? path : path + '/';
    for (;;) {
      // readdir tells its end and its failure apart only by errno.
      errno = 0;
      const dirent* entry = ::readdir(directory);
      if (entry == nullptr) break;
      names.emplace_back(entry->d_name);
      kinds.push_back(listedKind(entry->d_type));
    }
    const int error = errno;
    ::closedir(directory);
    if (error == ENOMEM) endOutOfMemory();
    return error == 0 ? 0 : statusOf(error, true);
  }

  int modificationYear(std::string_view text) override { return examineEntry(text).year; }

  EntryFacts examineEntry(std::string_view text) override {
    const std::string path = hostPath(text);
    const auto [from, name] = entryPlace(path);
    struct stat info {};
    EntryFacts facts;
    if (::fstatat(from, name, &info, 0) == 0) {
      facts.kind = S_ISREG(info.st_mode) ? EntryKind::regular : EntryKind::other;
    } else if (::fstatat(from, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // Not even a link: gone, unless the entry could not be looked at.
      if (errno == ENOENT) facts.kind = EntryKind::absent;
      return facts;
    }
    facts.year = localYear(info.st_mtime);
    return facts;
  }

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
      if (errno != ERANGE) return ".";
      buffer.resize(buffer.size() * 2);
    }
    std::string directory(buffer.data());
    if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
  }

  std::string absolutePath(std::string_view path) override {
    return lexicallyAbsolute(path, currentDirectory());
  }

  std::string localDateTime() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "1980-01-01 00:00:00";
    if (::localtime_r(&now, &local) != nullptr) {
      (void)std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    }
    return text;
  }

  std::string_view textLineEnd() override { return "\n"; }
};

}  // namespace

char directorySeparator() { return '/'; }

bool writtenDirectoriesMustBeGiven() { return true; }

bool directoriesAreSynced() { return true; }

bool sameNameText(std::string_view a, std::string_view b) { return a == b; }

FileSystem& hostFileSystem() {
  static HostFileSystem host;
  return host;
}

}  // namespace host
