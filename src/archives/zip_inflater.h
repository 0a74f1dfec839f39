// SPDX-License-Identifier: MIT
// The inflater of deflated ZIP members that is faster than libarchive's (ISA-L's), where the
// build has it (zip_inflate_isal.cc; zip_inflate_none.cc otherwise): it reads the member's
// packed bytes from the archive file at their position, and checks them as libarchive does.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/block_source.h"

namespace archives {

// A deflated ZIP member as its central directory entry and its local header tell it, the
// values taken as libarchive takes them: the local header's where it has them, the central
// directory's otherwise (a member written with a data descriptor has none in its header),
// ZIP64's 64-bit sizes where their fields hold 0xffffffff.
struct DeflatedMember {
  std::uint64_t dataOffset = 0;  // of the packed bytes in the archive file
  std::uint64_t packedSize = 0;
  std::uint32_t crc = 0;   // CRC-32 of the unpacked bytes
  std::uint64_t size = 0;  // unpacked
};

// The deflated ZIP member whose packed bytes begin at `dataOffset` of the archive at `path`
// (where libarchive's reading of its local header ended): its values from the central
// directory and the local header, ZIP64's records and extra fields included. Nothing for
// anything not read as plainly as libarchive reads it (encryption, a directory beyond its
// bound, no such member or more than one), which libarchive then inflates itself.
std::optional<DeflatedMember> deflatedMemberAt(host::FileSystem& fileSystem, std::string_view path,
                                               std::uint64_t dataOffset);

// True when deflated members are to be inflated here rather than by libarchive.
bool isalInflationWanted();

// The source of the member's unpacked bytes, read from `archiveFile` (a regular file, which
// stays its owner's and is moved to the member's data): its reads fail with kDiskReadError
// where the data is damaged, ends early, or its size or CRC-32 is not the headers', and
// with the archive file's own failure; nothing where this build has no such inflater, or
// no thread can be started for it (the archive file is then left where it stands).
host::OpenSource startIsalInflation(const DeflatedMember& member, host::BlockSource& archiveFile);

}  // namespace archives
