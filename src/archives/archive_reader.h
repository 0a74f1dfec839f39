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
#include "vocabulary/failure_numbers.h"
#include "vocabulary/status.h"

namespace archives {

// True when this build reads archives.
bool canReadArchives();

// Where this build keeps its archive readers in a module of their own (POSIX hosts), loads
// it, once, as a run that reads archives starts: kDiskReadError with the host's words where
// it cannot be loaded, its file then in `modulePath`. 0 where the readers are linked in.
Status loadArchiveReaders(std::string& modulePath);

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

// What looking for such a member found: the member; nothing where the archive holds none
// (or more entries than its format is read with); a failure where the archive file cannot
// be opened (`atOpen`), or read as an archive (kDiskReadError: a cut download), or its
// entries cannot be read up to such a member.
struct MemberSearch {
  std::optional<FoundMember> found;
  Status failure;
  bool atOpen = false;
};
MemberSearch searchArchiveMember(host::FileSystem& fileSystem, std::string_view path,
                                 const std::function<bool(std::string_view)>& wanted);

// Opens the archive and its member at `index` as the source of the member's bytes: the
// archive file's open failure, or kDiskReadError when the member is no longer there. The
// source's reads fail with kDiskReadError where the data cannot be unpacked, or with the
// failure of reading the archive file itself.
Status openArchiveMember(host::FileSystem& fileSystem, std::string_view path, size_t index,
                         host::OpenSource& source);

}  // namespace archives
