// SPDX-License-Identifier: MIT
// Nodelists as they are distributed: a member of a ZIP or LZH archive, read as a stream
// in blocks, in constant memory whatever its size. The archive's own bytes are read
// through a host::FileSystem, so that archives in memory are read as those on the host.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/file_system.h"

namespace archives {

// DOS's "disk read error": a member that cannot be read (damaged, encrypted, cut short).
constexpr int kDiskReadError = 100;

// True when this build reads archives.
bool canReadArchives();

struct FoundMember {
  std::string name;  // without the folders it stands in within the archive
  size_t index = 0;  // its place among the archive's entries
};

// The first file member of the archive at `path` whose name `wanted` takes; nothing when
// the archive cannot be opened, or its entries cannot be read up to such a member.
std::optional<FoundMember> findArchiveMember(host::FileSystem& fileSystem, std::string_view path,
                                             const std::function<bool(std::string_view)>& wanted);

struct ArchiveMember;
// Closing a member closes the archive file with it.
struct ArchiveMemberCloser {
  void operator()(ArchiveMember* member) const;
};
using OpenMember = std::unique_ptr<ArchiveMember, ArchiveMemberCloser>;

// Opens the archive and the member at `index`: the archive file's open failure, or
// kDiskReadError when the member is no longer there.
int openArchiveMember(host::FileSystem& fileSystem, std::string_view path, size_t index,
                      OpenMember& member);

// The next block of the member's data, empty at its end; kDiskReadError when the data
// cannot be read, or the failure of reading the archive file itself. The block stays
// valid until the next call.
int readArchiveBlock(ArchiveMember& member, std::string_view& block);

}  // namespace archives
