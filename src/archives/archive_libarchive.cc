// SPDX-License-Identifier: MIT
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>

#include "archives/archive_reader.h"

namespace archives {

namespace {

struct MemberSource;

// A format that --archives reads: the letter of its name (NODELIST.<letter>nn), how
// libarchive is told to read it, the format code libarchive reports for it, and whether
// the member at hand unpacks in memory that the run can afford.
struct ArchiveFormat {
  char letter;
  int (*support)(struct archive*);
  int code;
  bool (*unpacksInBoundedMemory)(MemberSource& member, std::string_view path);
};

bool zipMethodIsBounded(MemberSource& member, std::string_view path);
// LZH's methods (lh0 to lh7) unpack through a window of at most 64 KiB.
bool anyLzhMethod(MemberSource&, std::string_view) { return true; }

// Every archive is offered to each format, whatever its letter says.
constexpr ArchiveFormat kFormats[] = {
    {'Z', archive_read_support_format_zip, ARCHIVE_FORMAT_ZIP, zipMethodIsBounded},
    {'L', archive_read_support_format_lha, ARCHIVE_FORMAT_LHA, anyLzhMethod},
};

// The member of an open archive, as a source of its bytes.
struct MemberSource final : host::BlockSource {
  host::FileSystem& fileSystem;
  host::OpenSource archiveFile;  // the archive's own bytes
  struct archive* reader = nullptr;
  int fileFailure = 0;   // the archive file's own read failure, which stands over 100
  bool refused = false;  // a member whose unpacking would take more memory than is bounded

  explicit MemberSource(host::FileSystem& files) : fileSystem(files) {}
  MemberSource(const MemberSource&) = delete;
  MemberSource& operator=(const MemberSource&) = delete;
  ~MemberSource() override {
    if (reader != nullptr) archive_read_free(reader);
  }

  // The library's failure as the run reports it.
  int readFailure() const { return fileFailure != 0 ? fileFailure : kDiskReadError; }

  int readBlock(std::string_view& block) override {
    // Read as a member that cannot be unpacked: the previous extract stays.
    if (refused) return kDiskReadError;
    const void* data = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int result = archive_read_data_block(reader, &data, &size, &offset);
    if (result == ARCHIVE_EOF) {
      block = {};
      return 0;
    }
    if (result != ARCHIVE_OK) return readFailure();
    block = std::string_view(static_cast<const char*>(data), size);
    return 0;
  }
  std::optional<std::uint64_t> positionedSize() override { return std::nullopt; }
  int moveTo(std::uint64_t) override { return host::kAccessDenied; }
  int readToEnd() override { return 0; }
  host::FileHandle file() const override { return archiveFile->file(); }
  int close() override {
    archive_read_free(reader);
    reader = nullptr;
    return archiveFile->close();
  }
};

// libarchive asks for the archive's bytes a block at a time.
la_ssize_t readArchiveBytes(struct archive* reader, void* data, const void** buffer) {
  auto* member = static_cast<MemberSource*>(data);
  std::string_view block;
  const int failure = member->archiveFile->readBlock(block);
  if (failure != 0) {
    member->fileFailure = failure;
    archive_set_error(reader, EIO, "the archive cannot be read");
    return -1;
  }
  *buffer = block.data();
  return static_cast<la_ssize_t>(block.size());
}

// Opens the archive file and starts libarchive on it with every format of the table.
int openArchive(host::FileSystem& fileSystem, std::string_view path,
                std::unique_ptr<MemberSource>& member) {
  auto opened = std::make_unique<MemberSource>(fileSystem);
  if (const int failure = host::openFileSource(fileSystem, path, opened->archiveFile)) {
    return failure;
  }
  opened->reader = archive_read_new();
  if (opened->reader == nullptr) return kDiskReadError;
  for (const ArchiveFormat& format : kFormats) format.support(opened->reader);
  if (archive_read_open(opened->reader, opened.get(), nullptr, readArchiveBytes, nullptr) !=
      ARCHIVE_OK) {
    return opened->readFailure();
  }
  member = std::move(opened);
  return 0;
}

std::string_view withoutFolders(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Moves to the next entry; false at the end of the entries or when they cannot be read.
bool nextEntry(MemberSource& member, struct archive_entry*& entry) {
  const int result = archive_read_next_header(member.reader, &entry);
  return result == ARCHIVE_OK || result == ARCHIVE_WARN;
}

// The packing method of the ZIP entry whose local header starts at `offset`: two bytes at
// offset 8 of the header, read from the archive file anew (libarchive tells the position,
// not the method). -1 when they cannot be read.
int zipMethodAt(host::FileSystem& fileSystem, std::string_view path, std::uint64_t offset) {
  host::OpenSource file;
  if (host::openFileSource(fileSystem, path, file) != 0) return -1;
  unsigned char method[2];
  size_t have = 0;
  std::uint64_t start = 0;  // of the block in the file
  if (file->positionedSize() && file->moveTo(offset + 8) == 0) start = offset + 8;
  std::string_view block;
  while (have < 2 && file->readBlock(block) == 0 && !block.empty()) {
    for (std::uint64_t at = offset + 8 + have; have < 2 && at < start + block.size(); ++at) {
      if (at >= start) method[have++] = static_cast<unsigned char>(block[at - start]);
    }
    start += block.size();
  }
  file->close();
  return have == 2 ? method[0] | method[1] << 8 : -1;
}

// Stored, deflated and bzip2 members unpack in a few MiB; LZMA, XZ and PPMd take as much
// as the member's header asks, up to gigabytes, so a hostile archive could exhaust memory.
bool zipMethodIsBounded(MemberSource& member, std::string_view path) {
  const la_int64_t header = archive_read_header_position(member.reader);
  if (header < 0) return false;
  const int method = zipMethodAt(member.fileSystem, path, static_cast<std::uint64_t>(header));
  return method == 0 || method == 8 || method == 12;
}

const ArchiveFormat* formatOf(struct archive* reader) {
  const int code = archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK;
  for (const ArchiveFormat& format : kFormats) {
    if (format.code == code) return &format;
  }
  return nullptr;
}

}  // namespace

bool canReadArchives() { return true; }

bool isArchiveLetter(char letter) {
  const char upper =
      letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  for (const ArchiveFormat& format : kFormats) {
    if (upper == format.letter) return true;
  }
  return false;
}

std::optional<FoundMember> findArchiveMember(host::FileSystem& fileSystem, std::string_view path,
                                             const std::function<bool(std::string_view)>& wanted) {
  std::unique_ptr<MemberSource> member;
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
  member->close();
  return found;
}

int openArchiveMember(host::FileSystem& fileSystem, std::string_view path, size_t index,
                      host::OpenSource& source) {
  std::unique_ptr<MemberSource> member;
  if (const int failure = openArchive(fileSystem, path, member)) return failure;
  struct archive_entry* entry = nullptr;
  for (size_t at = 0; at <= index; ++at) {
    if (!nextEntry(*member, entry)) return member->readFailure();
  }
  const ArchiveFormat* format = formatOf(member->reader);
  member->refused = format == nullptr || !format->unpacksInBoundedMemory(*member, path);
  source = std::move(member);
  return 0;
}

}  // namespace archives
