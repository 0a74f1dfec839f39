// SPDX-License-Identifier: MIT
// Nodelists as they are distributed: a member of a ZIP or LZH archive, read as a source of
// blocks in constant memory whatever its size. The archive's own bytes are read through a
// host::FileSystem, so that archives in memory are read as those on the host. The formats
// read, with the letter of their name, how each is opened and the memory it is held to,
// are one table of the reading build (archive_libarchive.cc).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/block_source.h"
#include "host/file_system.h"

namespace archives {

// DOS's "disk read error": a member that cannot be read (damaged, encrypted, cut short).
constexpr int kDiskReadError = 100;

// True when this build reads archives.
bool canReadArchives();

// True when an archive named NODELIST.<letter>nn (the letter in any case) is of a format
// that this build reads.
bool isArchiveLetter(char letter);

// True when this build inflates deflated ZIP members with ISA-L rather than libarchive.
bool canInflateWithIsal();
// Chooses ISA-L (the default where the build has it) or libarchive to inflate the deflated
// ZIP members opened from now on; the tests hold the two to the same bytes and verdicts.
void inflateWithIsal(bool wanted);

struct FoundMember {
  std::string name;  // without the folders it stands in within the archive
  size_t index = 0;  // its place among the archive's entries
};

// The first file member of the archive at `path` whose name `wanted` takes; nothing when
// the archive cannot be opened, or its entries cannot be read up to such a member.
std::optional<FoundMember> findArchiveMember(host::FileSystem& fileSystem, std::string_view path,
                                             const std::function<bool(std::string_view)>& wanted);

// What examineArchive found of an archive.
struct ExaminedArchive {
  std::optional<FoundMember> member;  // nothing when it holds no such member
  int failure = 0;                    // what made it unreadable, 0 for nothing
  bool failedAtOpen = false;          // the failure is the archive file's open, else a read
};

// The same for a file that must be an archive if it is anything (a list's candidate),
// telling a fault apart: no member and no failure when the archive holds no such member
// or exceeds a bound of its format (a ZIP of more than 10,000 entries); else the archive
// file's open or read failure, or kDiskReadError for a file that cannot be read as an
// archive (a cut download whose ZIP directory is gone) or whose entries cannot be read.
ExaminedArchive examineArchive(host::FileSystem& fileSystem, std::string_view path,
                               const std::function<bool(std::string_view)>& wanted);

// Opens the archive and its member at `index` as the source of the member's bytes: the
// archive file's open failure, or kDiskReadError when the member is no longer there. The
// source's reads fail with kDiskReadError where the data cannot be unpacked, or with the
// failure of reading the archive file itself.
int openArchiveMember(host::FileSystem& fileSystem, std::string_view path, size_t index,
                      host::OpenSource& source);

}  // namespace archives
