// SPDX-License-Identifier: MIT
// Files in memory behind the file layer's interface, for tests and fuzzing: what a run
// reads and writes stays in `entries`, and the K-th call of an operation on a file can be
// made to fail with a host error, which the one mapping turns into its failure number.
// A power cut at the K-th call of the file layer loses what was not made durable, as a
// disk that caches writes does.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"

// `list` is a directory's listing (the directory's path), `examine` a look at a name, `sync`
// also a directory's (its path).
enum class FileCall {
  open,
  read,
  create,
  write,
  rewrite,
  close,
  rename,
  sync,
  remove,
  copy,
  list,
  examine
};

// What a power cut loses: the bytes of files that were not synced since they were written,
// and with `namesToo` also the renames, creates and removals in directories that were not
// synced since (a file system that orders neither).
enum class PowerCut { none, bytes, namesToo };

struct MemoryFileSystem final : host::FileSystem {
  struct Entry {
    std::string bytes;
    int year = 2026;
    bool directory = false;
    unsigned inode = 0;  // the file, whatever name it has; 0 until the file layer sees it
    // A FIFO, a socket or a device: opening it for reading would wait, so only the regular
    // open is answered (refused).
    bool special = false;
    // A symbolic link whose target is missing: listed, opened with 2.
    bool dangling = false;
    unsigned stamp = 0;  // its modification time: changed by every change of its bytes
  };
  // The `count`-th call (from 1) of `call` on the file at `path` fails with `hostError`;
  // for a rename or an exchange, `path` is the name the file is to take.
  struct Fault {
    std::string path;
    FileCall call = FileCall::open;
    int count = 1;
    int hostError = 0;
  };

  // Absolute host paths ("/in/NODELIST.123") in the listing's order.
  std::map<std::string, Entry> entries;
  std::string workingDirectory = "/";
  std::string clock = "2026-12-22 12:00:00";  // what localDateTime tells
  size_t blockSize = size_t{64} * 1024;       // the most that one readBlock hands out
  std::vector<Fault> faults;
  // Existing files whose names may not be replaced: their bytes are built in /tmp and
  // copied over them at the end.
  std::vector<std::string> fixedNames;
  // Called at each call of an operation on a file (the name it was opened or created
  // under), before the call is made: a test can act at an exact point of a run.
  std::function<void(FileCall, const std::string&)> onCall;
  // The names files were created for, in order, and the bytes of each temporary file that
  // was removed, by the name it was written for.
  std::vector<std::string> created;
  std::map<std::string, std::string> discarded;
  // The power cut and the call of the file layer (from 1, every call counted) at which it
  // comes, before that call is made; every call after it fails with 162 and does nothing.
  PowerCut cut = PowerCut::none;
  int cutAtCall = 0;
  int calls = 0;  // of the file layer so far
  bool powerCutCame() const { return dead_; }

  MemoryFileSystem();
  // Makes a directory, and the directories above it.
  void addDirectory(std::string_view path);
  // Makes a file (and its directories) with these bytes and modification year.
  void addFile(std::string_view path, std::string_view bytes, int year = 2026);
  // Gives a file new bytes, as another process that writes it while the run reads it.
  void changeFile(std::string_view path, std::string_view bytes);
  // The bytes of a file; empty when there is none.
  std::string contents(std::string_view path) const;
  // The absolute host form of a path in the program's form.
  std::string absolute(std::string_view path) const;

  Status openForReading(std::string_view path, host::FileHandle& file) override;
  // Anything but a regular file is refused with 5.
  Status openRegularForReading(std::string_view path, host::FileHandle& file) override;
  bool sameOpenFile(host::FileHandle a, host::FileHandle b) override;
  Status readBlock(host::FileHandle file, std::string_view& block) override;
  std::optional<std::uint64_t> positionedSize(host::FileHandle file) override;
  Status moveReadPosition(host::FileHandle file, std::uint64_t offset) override;
  // The bytes go to a temporary file beside the name, or in /tmp for a fixed name.
  Status createForWriting(std::string_view path, const host::CreateGuard& guard,
                          host::CreatedFile& file) override;
  // Every entry is a directory or a regular file.
  Status writeBytes(host::FileHandle file, std::string_view bytes) override;
  Status rewriteBytes(host::FileHandle file, std::uint64_t offset, std::string_view bytes) override;
  Status openForAppending(std::string_view path, host::FileHandle& file) override;
  Status closeFile(host::FileHandle& file) override;
  Status syncFile(host::FileHandle file) override;
  Status syncDirectory(std::string_view directory) override;
  Status renameFile(std::string_view from, std::string_view to) override;
  Status exchangeFiles(std::string_view from, std::string_view to) override;
  Status copyOver(std::string_view temporaryPath, std::string_view path, bool sync) override;
  Status removeFile(std::string_view path) override;
  // A directory is refused with 5, a name not there with 2.
  Status removeName(std::string_view path) override;
  Status readDirectory(std::string_view directory, std::vector<std::string>& names) override;
  Status examineName(std::string_view path, bool followLinks, host::NameKind& kind) override;
  Status checkUnchanged(host::FileHandle file) override;
  int modificationYear(std::string_view path) override;
  host::EntryFacts examineEntry(std::string_view path) override;
  bool sameFileSystemObject(std::string_view a, std::string_view b) override;
  std::string currentDirectory() override;
  std::string absolutePath(std::string_view path) override {
    (void)step();
    return absolute(path);
  }
  std::string localDateTime() override;
  std::string_view textLineEnd() override { return "\n"; }  // as the POSIX host's

 private:
  struct OpenFile {
    std::string path;  // where the bytes go; empty once closed
    size_t offset = 0;
    std::string name;  // the name it was opened or created under, which faults name
    size_t size = 0;   // the file's, when it was opened for reading
    unsigned stamp = 0;
  };
  std::vector<OpenFile> open_;
  std::map<std::pair<std::string, FileCall>, int> calls_;
  unsigned temporaries_ = 0;
  std::map<unsigned, std::string> temporaryFor_;  // the name each created file is for
  unsigned inodes_ = 0;
  unsigned stamps_ = 0;
  // What a power cut leaves: the synced bytes of each file, and the names of the last
  // synced state of their directories.
  bool durableKnown_ = false;
  std::map<unsigned, std::string> synced_;
  std::map<std::string, unsigned> durableNames_;
  bool dead_ = false;

  // Counts a call of the file layer and cuts the power at its turn; true once it is off.
  bool step();
  void cutPower();
  unsigned inodeOf(Entry& entry);

  // The failure that the next `call` on `path` is made to fail with, 0 for none.
  Status injected(const std::string& path, FileCall call);
  OpenFile* find(host::FileHandle file);
  bool parentIsDirectory(const std::string& path) const;
};
