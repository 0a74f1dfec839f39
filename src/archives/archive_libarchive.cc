// SPDX-License-Identifier: MIT
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>

#include "archives/archive_reader.h"

namespace archives {

struct ArchiveMember {
  host::FileSystem* fileSystem = nullptr;
  host::FileHandle file;
  struct archive* reader = nullptr;
  int fileFailure = 0;   // the archive file's own read failure, which stands over 100
  bool refused = false;  // a ZIP member packed by a method whose memory its header sets
};

namespace {

// libarchive asks for the archive's bytes a block at a time.
la_ssize_t readArchiveBytes(struct archive* reader, void* data, const void** buffer) {
  auto* member = static_cast<ArchiveMember*>(data);
  std::string_view block;
  const int failure = member->fileSystem->readBlock(member->file, block);
  if (failure != 0) {
    member->fileFailure = failure;
    archive_set_error(reader, EIO, "the archive cannot be read");
    return -1;
  }
  *buffer = block.data();
  return static_cast<la_ssize_t>(block.size());
}

// Opens the archive file and starts libarchive on it: ZIP and LZH, nothing else.
int openArchive(host::FileSystem& fileSystem, std::string_view path, OpenMember& member) {
  OpenMember opened(new ArchiveMember);
  opened->fileSystem = &fileSystem;
  if (const int failure = fileSystem.openForReading(path, opened->file)) return failure;
  opened->reader = archive_read_new();
  if (opened->reader == nullptr) {
    return kDiskReadError;
  }
  archive_read_support_format_zip(opened->reader);
  archive_read_support_format_lha(opened->reader);
  member = std::move(opened);
  if (archive_read_open(member->reader, member.get(), nullptr, readArchiveBytes, nullptr) !=
      ARCHIVE_OK) {
    const int failure = member->fileFailure != 0 ? member->fileFailure : kDiskReadError;
    member.reset();
    return failure;
  }
  return 0;
}

std::string_view withoutFolders(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Moves to the next entry; false at the end of the entries or when they cannot be read.
bool nextEntry(ArchiveMember& member, struct archive_entry*& entry) {
  const int result = archive_read_next_header(member.reader, &entry);
  return result == ARCHIVE_OK || result == ARCHIVE_WARN;
}

// The packing method of the ZIP entry whose local header starts at `offset`: two bytes at
// offset 8 of the header, read from the archive file anew (libarchive tells the position,
// not the method). -1 when they cannot be read.
int zipMethodAt(host::FileSystem& fileSystem, std::string_view path, std::uint64_t offset) {
  host::FileHandle file;
  if (fileSystem.openForReading(path, file) != 0) return -1;
  unsigned char method[2];
  size_t have = 0;
  std::uint64_t start = 0;  // of the block in the file
  std::string_view block;
  while (have < 2 && fileSystem.readBlock(file, block) == 0 && !block.empty()) {
    for (std::uint64_t at = offset + 8 + have; have < 2 && at < start + block.size(); ++at) {
      if (at >= start) method[have++] = static_cast<unsigned char>(block[at - start]);
    }
    start += block.size();
  }
  fileSystem.closeFile(file);
  return have == 2 ? method[0] | method[1] << 8 : -1;
}

// Stored, deflated and bzip2 members unpack in a few MiB; LZMA, XZ and PPMd take as much
// as the member's header asks, up to gigabytes, so a hostile archive could exhaust memory.
bool unpacksInLittleMemory(int method) { return method == 0 || method == 8 || method == 12; }

}  // namespace

bool canReadArchives() { return true; }

std::optional<FoundMember> findArchiveMember(host::FileSystem& fileSystem, std::string_view path,
                                             const std::function<bool(std::string_view)>& wanted) {
  OpenMember member;
  if (openArchive(fileSystem, path, member) != 0) return std::nullopt;
  std::optional<FoundMember> found;
  struct archive_entry* entry = nullptr;
  for (size_t index = 0; nextEntry(*member, entry); ++index) {
    const char* name = archive_entry_pathname(entry);
    if (name != nullptr && archive_entry_filetype(entry) == AE_IFREG &&
        wanted(withoutFolders(name))) {
      found = FoundMember{std::string(withoutFolders(name)), index};
      break;
    }
  }
  return found;
}

int openArchiveMember(host::FileSystem& fileSystem, std::string_view path, size_t index,
                      OpenMember& member) {
  if (const int failure = openArchive(fileSystem, path, member)) return failure;
  struct archive_entry* entry = nullptr;
  for (size_t at = 0; at <= index; ++at) {
    if (!nextEntry(*member, entry)) {
      const int failure = member->fileFailure != 0 ? member->fileFailure : kDiskReadError;
      member.reset();
      return failure;
    }
  }
  if ((archive_format(member->reader) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP) {
    const la_int64_t header = archive_read_header_position(member->reader);
    member->refused = header < 0 || !unpacksInLittleMemory(zipMethodAt(
                                        fileSystem, path, static_cast<std::uint64_t>(header)));
  }
  return 0;
}

int readArchiveBlock(ArchiveMember& member, std::string_view& block) {
  // Read as a member that cannot be unpacked: the previous extract stays.
  if (member.refused) return kDiskReadError;
  const void* data = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  const int result = archive_read_data_block(member.reader, &data, &size, &offset);
  if (result == ARCHIVE_EOF) {
    block = {};
    return 0;
  }
  if (result != ARCHIVE_OK) return member.fileFailure != 0 ? member.fileFailure : kDiskReadError;
  block = std::string_view(static_cast<const char*>(data), size);
  return 0;
}

void ArchiveMemberCloser::operator()(ArchiveMember* member) const {
  if (member->reader != nullptr) archive_read_free(member->reader);
  member->fileSystem->closeFile(member->file);
  delete member;
}

}  // namespace archives
