// SPDX-License-Identifier: MIT
// A build without libarchive: no archive is read, and --archives is refused.
#include "platform/archive_reader.h"

namespace platform {

struct ArchiveMember {};

bool canReadArchives() { return false; }

std::optional<FoundMember> findArchiveMember(FileSystem&, std::string_view,
                                             const std::function<bool(std::string_view)>&) {
  return std::nullopt;
}

int openArchiveMember(FileSystem&, std::string_view, size_t, OpenMember&) { return kDiskReadError; }

int readArchiveBlock(ArchiveMember&, std::string_view&) { return kDiskReadError; }

void ArchiveMemberCloser::operator()(ArchiveMember* member) const { delete member; }

}  // namespace platform
