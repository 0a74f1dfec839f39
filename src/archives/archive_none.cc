// SPDX-License-Identifier: MIT
// A build without libarchive: no archive is read, and --archives is refused.
#include "archives/archive_reader.h"
#include "archives/zip_inflater.h"

namespace archives {

bool canReadArchives() { return false; }

bool isArchiveLetter(char) { return false; }

bool canInflateWithIsal() { return false; }

void inflateWithIsal(bool) {}

std::optional<FoundMember> findArchiveMember(host::FileSystem&, std::string_view,
                                             const std::function<bool(std::string_view)>&) {
  return std::nullopt;
}

MemberSearch searchArchiveMember(host::FileSystem&, std::string_view,
                                 const std::function<bool(std::string_view)>&) {
  return {};
}

std::optional<DeflatedMember> deflatedMemberAt(host::FileSystem&, std::string_view, std::uint64_t) {
  return std::nullopt;
}

Status openArchiveMember(host::FileSystem&, std::string_view, size_t, host::OpenSource&) {
  return kDiskReadError;
}

}  // namespace archives
