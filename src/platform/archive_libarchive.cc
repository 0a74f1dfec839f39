// SPDX-License-Identifier: MIT
#include <archive.h>
#include <archive_entry.h>

#include "platform/archive_reader.h"

namespace platform {

// Reads members of ZIP and LZH archives through libarchive, which pulls the archive's bytes from
// the program's own FileSystem by way of readArchiveBytes. A member is first found by name, which
// yields its index; the archive is then opened afresh and its headers walked to that index, after
// which readArchiveBlock hands out the data block by block. The open file, the libarchive reader
// and the last file failure travel together in this struct, which ArchiveMemberCloser takes apart.
struct ArchiveMember {
  FileSystem* fileSystem = nullptr;
  FileHandle file;
  struct archive* reader = nullptr;
  int fileFailure = 0;  // the archive file's own read failure, which stands over 100
};

namespace {

// libarchive asks for the archive's bytes a block at a time.
la_ssize_t readArchiveBytes(struct archive* reader, void* data, const void** buffer) {
  auto* member = static_cast<ArchiveMember*>(data);
  std::string_view block;
  const int failure = member->fileSystem->readBlock(member->file, block);
  if (failure != 0) {
    // Kept here because libarchive reports only its own result codes; callers look at this first
    // and fall back to kDiskReadError.
    member->fileFailure = failure;
    archive_set_error(reader, EIO, "the archive cannot be read");
    return -1;
  }
  *buffer = block.data();
  // A size of 0 tells libarchive that the archive's bytes have ended.
  return static_cast<la_ssize_t>(block.size());
}

// Opens the archive file and starts libarchive on it: ZIP and LZH, nothing else.
int openArchive(FileSystem& fileSystem, std::string_view path, OpenMember& member) {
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

// Either separator counts: "a/b\C.TXT" gives "C.TXT", and a path ending in a separator gives an
// empty name.
std::string_view withoutFolders(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Moves to the next entry; false at the end of the entries or when they cannot be read.
bool nextEntry(ArchiveMember& member, struct archive_entry*& entry) {
  // A warning still leaves a usable entry, so only the end and real failures stop the walk.
  const int result = archive_read_next_header(member.reader, &entry);
  return result == ARCHIVE_OK || result == ARCHIVE_WARN;
}

}  // namespace

bool canReadArchives() { return true; }

std::optional<FoundMember> findArchiveMember(FileSystem& fileSystem, std::string_view path,
                                             const std::function<bool(std::string_view)>& wanted) {
  OpenMember member;
  if (openArchive(fileSystem, path, member) != 0) return std::nullopt;
  std::optional<FoundMember> found;
  struct archive_entry* entry = nullptr;
  // The index counts folders and unwanted entries too, since openArchiveMember steps over the same
  // entries: after a folder and one file, the next file has index 2 and is reached by three calls
  // of nextEntry.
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

int openArchiveMember(FileSystem& fileSystem, std::string_view path, size_t index,
                      OpenMember& member) {
  if (const int failure = openArchive(fileSystem, path, member)) return failure;
  struct archive_entry* entry = nullptr;
  for (size_t at = 0; at <= index; ++at) {
    // An index past the last entry ends here as well, as kDiskReadError.
    if (!nextEntry(*member, entry)) {
      const int failure = member->fileFailure != 0 ? member->fileFailure : kDiskReadError;
      member.reset();
      return failure;
    }
  }
  return 0;
}

int readArchiveBlock(ArchiveMember& member, std::string_view& block) {
  const void* data = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  const int result = archive_read_data_block(member.reader, &data, &size, &offset);
  if (result == ARCHIVE_EOF) {
    block = {};
    return 0;
  }
  if (result != ARCHIVE_OK) return member.fileFailure != 0 ? member.fileFailure : kDiskReadError;
  // The view points into libarchive's memory and holds only until the next read from this reader
  // or its release.
  block = std::string_view(static_cast<const char*>(data), size);
  return 0;
}

void ArchiveMemberCloser::operator()(ArchiveMember* member) const {
  // The reader is null when opening stopped before it was made. libarchive was given no close
  // callback, so the file is closed separately.
  if (member->reader != nullptr) archive_read_free(member->reader);
  member->fileSystem->closeFile(member->file);
  delete member;
}

}  // namespace platform
