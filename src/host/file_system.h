// SPDX-License-Identifier: MIT
// The file operations that a run makes, behind one small interface: the host's files for
// the program, files in memory for tests and fuzzing (tests/support/memory_file_system.h).
// Paths are in the program's own form (a backslash is a separator). Every result is a
// Status: the DOS failure number that batch files test (0 for success) and the host's
// words for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/failure_numbers.h"
#include "vocabulary/status.h"

namespace host {

struct FileHandle {
  int id = -1;
};

// A file of the run that a created file must not be, nor lead to: the file open on
// `handle` (when it is open), and the file at `path` (when it is given), links followed,
// or for a name not there yet, the name it would be made under.
struct GuardedFile {
  FileHandle handle;
  std::string_view path;
};

// What a create is checked against, and whether its name is followed when it is a link.
struct CreateGuard {
  std::span<const GuardedFile> files;
  // False for a name that is never followed: it is created as it stands, and a link, a
  // device or a FIFO in its place is refused (5), never written through.
  bool followName = true;
};

// What a name is, as examineName tells it.
enum class NameKind { absent, regular, symbolicLink, directory, fifo, device, other };

// How the bytes of a created file reach its name.
enum class Placement {
  through,  // written through the name as it stands: a device, a FIFO
  rename,   // written under a temporary name beside the target, which it takes at the end
  copy,     // the name may not be replaced: built in a temporary file in $TMPDIR (or
            // /tmp) and copied over the name at the end
};

struct CreatedFile {
  FileHandle handle;
  Placement placement = Placement::through;
  // Where the bytes are written until they take their name; empty when written through.
  // The run holds an advisory lock on it for as long as it may rename it.
  std::string temporaryPath;
  // The name the bytes take: the final target of a symbolic link, else the name itself.
  std::string targetPath;
  // Refused with 5 because it is, or leads to, a guarded file: that file's place in the
  // guard's list; -1 otherwise.
  int guardedMatch = -1;
};

// What an entry of a directory is once links are followed.
enum class EntryKind {
  regular,  // a regular file
  other,    // a directory, a FIFO, a socket or a device
  absent,   // no entry of that name, not even a link
  unknown,  // a link whose target is missing, or an entry that cannot be examined: only
            // opening it tells what it is
};

struct EntryFacts {
  EntryKind kind = EntryKind::unknown;
  int year = 1980;  // as modificationYear tells it
};

struct FileSystem {
  virtual ~FileSystem() = default;

  // Opens an existing file for reading; a directory is refused with 5.
  virtual Status openForReading(std::string_view path, FileHandle& file) = 0;
  // The same for a regular file alone, never waiting: anything else (a FIFO, a device, a
  // directory) is refused with 5.
  virtual Status openRegularForReading(std::string_view path, FileHandle& file) = 0;
  // True when two open files are one object of the file system.
  virtual bool sameOpenFile(FileHandle a, FileHandle b) = 0;
  // Makes the next block of a file open for reading visible in `block`, empty at the end
  // of the file. The block stays valid until the next readBlock or closeFile of the file.
  virtual Status readBlock(FileHandle file, std::string_view& block) = 0;
  // Up to `most` bytes from the start of the regular file at `path`, at one go where the
  // host can (a list's first line, of which only the start counts), never waiting: anything
  // else is refused with 5. `opened` tells whether the failure came after the open.
  virtual Status readFileStart(std::string_view path, size_t most, std::string& bytes,
                               bool& opened) {
    bytes.clear();
    FileHandle file;
    opened = false;
    if (Status failure = openRegularForReading(path, file)) return failure;
    opened = true;
    Status failure;
    for (std::string_view block; !failure && bytes.size() < most;) {
      failure = readBlock(file, block);
      if (!failure && block.empty()) break;
      if (!failure) bytes.append(block.substr(0, most - bytes.size()));
    }
    (void)closeFile(file);
    return failure;
  }
  // The size of a file open for reading when it can be read at positions (a regular
  // file); nothing otherwise (a pipe, a device).
  virtual std::optional<std::uint64_t> positionedSize(FileHandle file) = 0;
  // Makes the next readBlock of such a file start at `offset`.
  virtual Status moveReadPosition(FileHandle file, std::uint64_t offset) = 0;
  // Asks that the next blocks of a file open for reading be copied into a buffer that is
  // used again (`copied`), or mapped again, where the host maps files: for a pass that looks
  // at every byte and hands none on, a copy that stays in the cache costs less than the
  // mapping of the pages.
  virtual void preferCopies(FileHandle /*file*/, bool /*copied*/) {}
  // Creates a file for writing under `path`; `file` tells where the bytes go and how they
  // take the name (see CreatedFile). A symbolic link is followed to its final target, which
  // takes the new bytes while the link stays a link (unless the guard says otherwise).
  // Fails with 5, making nothing, when the name is or leads to a guarded file (telling
  // which), and as the direct create would where that fails.
  // Temporary files of the program's naming in the directory that were left by a run that
  // can no longer rename them (killed, or on a host that went down) are removed first.
  virtual Status createForWriting(std::string_view path, const CreateGuard& guard,
                                  CreatedFile& file) = 0;
  // Writes all the bytes, or fails (101 when the device takes fewer than asked).
  virtual Status writeBytes(FileHandle file, std::string_view bytes) = 0;
  // Writes the bytes over those at `offset` of a file open for writing, when it is a
  // regular file; anything else (a FIFO, a device) is left as it is, and 0 returned.
  virtual Status rewriteBytes(FileHandle file, std::uint64_t offset, std::string_view bytes) = 0;
  // Opens a file for appending to its end, creating it when missing; it is never emptied.
  virtual Status openForAppending(std::string_view path, FileHandle& file) = 0;
  // Closes the file; the handle is invalid afterwards, whatever the result.
  virtual Status closeFile(FileHandle& file) = 0;
  // Makes the file's bytes durable on the disk (0 for anything but a file on a disk).
  virtual Status syncFile(FileHandle file) = 0;
  // Has the host start writing to the disk the bytes written to `length` bytes from
  // `offset` of a file open for writing, without waiting, so that its syncFile at the end
  // has less left to wait for. Only a hint: nothing is done where the host has no such call
  // or the file is no regular one, and it never fails.
  virtual void startWriteBack(FileHandle /*file*/, std::uint64_t /*offset*/,
                              std::uint64_t /*length*/) {}
  // Makes the names of a directory (renames, creates and removals in it) durable; the
  // failure when the host cannot, which is the failure of the rename it was to complete.
  virtual Status syncDirectory(std::string_view directory) = 0;
  // Gives the file at `from` the name `to`, in place of what that name held. A temporary
  // file of the run gives up its lock when it takes its name.
  virtual Status renameFile(std::string_view from, std::string_view to) = 0;
  // The same where nothing is to be given back; a host may do it the faster way.
  virtual Status replaceFile(std::string_view from, std::string_view to) {
    return renameFile(from, to);
  }
  // Gives the file at `from` the name `to` at one step, and the file that `to` held the
  // name `from`, locked as a temporary file, so that it can be given back by exchanging
  // again. 2, changing nothing, when `to` names no file.
  virtual Status exchangeFiles(std::string_view from, std::string_view to) = 0;
  // Writes the bytes of a temporary file made for Placement::copy over the name it was
  // made for, then removes it; with `sync` the name's bytes are made durable first.
  virtual Status copyOver(std::string_view temporaryPath, std::string_view path, bool sync) = 0;
  // Removes a file, a temporary one with its lock; 0 when it is gone.
  virtual Status removeFile(std::string_view path) = 0;
  // Removes the name itself, never what a link leads to: a link goes as a link, and a
  // directory is refused. Unlike removeFile, a name that is already gone is a failure (2).
  virtual Status removeName(std::string_view path) = 0;

  // The names of a directory's entries in the host's order, or the failure of reading them.
  virtual Status readDirectory(std::string_view directory, std::vector<std::string>& names) = 0;
  // The same with what each entry is where the listing tells it for certain (a regular
  // file or another kind that is no link), `unknown` elsewhere; `kinds` runs beside `names`.
  virtual Status readDirectoryKinds(std::string_view directory, std::vector<std::string>& names,
                                    std::vector<EntryKind>& kinds) {
    Status failure = readDirectory(directory, names);
    kinds.assign(names.size(), EntryKind::unknown);
    return failure;
  }
  // The same where a listing that cannot be read counts as empty.
  std::vector<std::string> listDirectory(std::string_view directory) {
    std::vector<std::string> names;
    if (readDirectory(directory, names)) names.clear();
    return names;
  }
  // What the name itself is, never followed (`followLinks` false), or what it leads to;
  // a name that does not exist (a dangling link followed) is `absent`, no failure. A
  // failure is the host's refusal to look (an I/O error, a name that may not be searched).
  virtual Status examineName(std::string_view path, bool followLinks, NameKind& kind) = 0;
  // 0 when a file open for reading still has the size and modification time it had when
  // it was opened; 162 when it changed while it was read (written to, grown, cut).
  virtual Status checkUnchanged(FileHandle file) = 0;
  // The local-time year of an entry's last modification, following links (a dangling link
  // gives its own time stamp), clamped to 1980..2107; 1980 when the entry cannot be read.
  virtual int modificationYear(std::string_view path) = 0;
  // What an entry is, following links, and that year, from one look at it; nothing is
  // opened, so nothing waits.
  virtual EntryFacts examineEntry(std::string_view path) = 0;
  // True when both paths exist and lead to one object of the file system.
  virtual bool sameFileSystemObject(std::string_view a, std::string_view b) = 0;
  // The absolute working directory without a trailing separator, but for a root ("/",
  // "C:\"); "." when the host cannot tell it.
  virtual std::string currentDirectory() = 0;
  // The absolute, normalised host form of a path in the program's form, made from its
  // text and the working directory without asking the host whether it exists.
  virtual std::string absolutePath(std::string_view path) = 0;
  // The local date and time now, "YYYY-MM-DD HH:MM:SS".
  virtual std::string localDateTime() = 0;
  // The line end of the texts that the program composes itself (Krel.Log's lines): the
  // host's own, LF on POSIX and CR LF on Windows.
  virtual std::string_view textLineEnd() = 0;
};

// The host's files. A regular input is mapped a window at a time, which spares the copy
// that reading makes; anything else (a pipe, a device) is read in blocks.
FileSystem& hostFileSystem();

constexpr size_t kMappedWindowSize = 1 << 21;
constexpr size_t kReadBlockSize = size_t{256} * 1024;  // for inputs that cannot be mapped

// True when two paths are one text as the host compares names: exactly on POSIX, without
// regard to letter case on Windows.
bool sameNameText(std::string_view a, std::string_view b);

// A path in the program's form cut after its last separator ('/' or '\\'): the directory
// with that separator (empty when there is none) and the name after it.
struct PathParts {
  std::string_view directory;
  std::string_view name;
};
inline PathParts splitPath(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  if (separator == std::string_view::npos) return {{}, path};
  return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

// What a directory is given before a name is joined to it: '/' on POSIX, '\' on Windows.
char directorySeparator();

// True where a directory's names are made durable apart from its files' bytes (POSIX), so
// that a rename waits for its directory's sync; on Windows the file system's journal keeps
// them, and syncDirectory has nothing to do.
bool directoriesAreSynced();

// True where a directory that is not given would be the root of the whole file system
// (POSIX), so that a run must be told where it writes; on Windows it is the root of the
// current drive, as on DOS.
bool writtenDirectoriesMustBeGiven();

}  // namespace host
