// SPDX-License-Identifier: MIT
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "archives/archive_reader.h"
#include "archives/zip_inflater.h"

namespace archives {

namespace {

struct MemberSource;

// A format that --archives reads: the letter of its name (NODELIST.<letter>nn); how
// libarchive is told to read it (`positioned` when the archive file can be read at
// positions); the format code libarchive reports for it; what the whole archive must hold
// to be read in bounded memory (nullptr: nothing), asked of every archive before it is
// opened, false only for one of this format that exceeds it; and whether the member at
// hand unpacks in bounded memory.
struct ArchiveFormat {
  char letter;
  int (*support)(struct archive* reader, bool positioned);
  int code;
  // 0, or why the archive cannot be read in bounded memory.
  int (*archiveIsBounded)(host::FileSystem& fileSystem, std::string_view path);
  bool (*memberIsBounded)(MemberSource& member);
};

// A ZIP is read through its central directory where the file can be positioned, so that
// members written with a data descriptor and the kinds of members are known.
int supportZip(struct archive* reader, bool positioned) {
  return positioned ? archive_read_support_format_zip_seekable(reader)
                    : archive_read_support_format_zip_streamable(reader);
}
int supportLzh(struct archive* reader, bool) { return archive_read_support_format_lha(reader); }
int zipDirectoryIsBounded(host::FileSystem& fileSystem, std::string_view path);
bool zipMethodIsBounded(MemberSource& member);
// LZH's methods (lh0 to lh7) unpack through a window of at most 64 KiB, and its members
// are read one header after another: nothing to bound.
bool anyLzhMember(MemberSource&) { return true; }

// Every archive is offered to each format, whatever its letter says.
constexpr ArchiveFormat kFormats[] = {
    {'Z', supportZip, ARCHIVE_FORMAT_ZIP, zipDirectoryIsBounded, zipMethodIsBounded},
    {'L', supportLzh, ARCHIVE_FORMAT_LHA, nullptr, anyLzhMember},
};

// The member of an open archive, as a source of its bytes.
struct MemberSource final : host::BlockSource {
  host::FileSystem& fileSystem;
  host::OpenSource archiveFile;  // the archive's own bytes
  std::uint64_t position = 0;    // of the next of them that libarchive is given
  struct archive* reader = nullptr;
  Status fileFailure;    // the archive file's own read failure, which stands over 100
  bool refused = false;  // a member whose unpacking would take more memory than is bounded
  // A deflated ZIP member that ISA-L inflates from the archive file's mapped bytes: ended
  // before the file is.
  host::OpenSource inflated;

  explicit MemberSource(host::FileSystem& files) : fileSystem(files) {}
  MemberSource(const MemberSource&) = delete;
  MemberSource& operator=(const MemberSource&) = delete;
  ~MemberSource() override {
    inflated.reset();
    if (reader != nullptr) archive_read_free(reader);
  }

  // The library's failure as the run reports it.
  Status readFailure() const { return fileFailure ? fileFailure : Status(kDiskReadError); }

  // The next block of the member's data. The library may hand out an empty block in the
  // middle of a member; only its end or its failure ends the reading. A failure of any
  // kind (ARCHIVE_WARN too, which is how a damaged LZH member's CRC is told) is the
  // member's.
  Status readBlock(std::string_view& block) override {
    // Read as a member that cannot be unpacked: the previous extract stays.
    if (refused) return kDiskReadError;
    if (inflated) {
      Status failure = inflated->readBlock(block);
      if (failure && failure.number != kDiskReadError) fileFailure = failure;
      return failure;
    }
    for (;;) {
      const void* data = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      const int result = archive_read_data_block(reader, &data, &size, &offset);
      if (result == ARCHIVE_EOF) {
        block = {};
        return 0;
      }
      if (result != ARCHIVE_OK) return readFailure();
      if (size == 0) continue;
      block = std::string_view(static_cast<const char*>(data), size);
      return 0;
    }
  }
  std::optional<std::uint64_t> positionedSize() override { return std::nullopt; }
  Status moveTo(std::uint64_t) override { return kAccessDenied; }
  // The library checks a member's CRC (ZIP's CRC-32, LZH's CRC-16) at its end: the rest
  // is unpacked, in constant memory, and the verdict taken.
  Status readToEnd() override {
    if (Status failure = host::readBlocksToEnd(*this)) return failure;
    return archiveFile->readToEnd();
  }
  host::FileHandle file() const override { return archiveFile->file(); }
  Status close() override {
    if (inflated) (void)inflated->close();
    archive_read_free(reader);
    reader = nullptr;
    return archiveFile->close();
  }
};

// libarchive asks for the archive's bytes a block at a time.
la_ssize_t readArchiveBytes(struct archive* reader, void* data, const void** buffer) {
  auto* member = static_cast<MemberSource*>(data);
  std::string_view block;
  Status failure = member->archiveFile->readBlock(block);
  if (failure) {
    member->fileFailure = std::move(failure);
    archive_set_error(reader, EIO, "the archive cannot be read");
    return -1;
  }
  member->position += block.size();
  *buffer = block.data();
  return static_cast<la_ssize_t>(block.size());
}

// ... and, to read a ZIP's central directory, for them at other positions.
la_int64_t seekArchiveBytes(struct archive* reader, void* data, la_int64_t offset, int whence) {
  auto* member = static_cast<MemberSource*>(data);
  const std::optional<std::uint64_t> size = member->archiveFile->positionedSize();
  if (!size) return ARCHIVE_FATAL;
  const auto end = static_cast<la_int64_t>(*size);
  const la_int64_t base = whence == SEEK_SET   ? 0
                          : whence == SEEK_CUR ? static_cast<la_int64_t>(member->position)
                                               : end;
  const la_int64_t to = std::min(base + offset, end);
  if (to < 0) return ARCHIVE_FATAL;
  if (Status failure = member->archiveFile->moveTo(static_cast<std::uint64_t>(to))) {
    member->fileFailure = std::move(failure);
    archive_set_error(reader, EIO, "the archive cannot be read");
    return ARCHIVE_FATAL;
  }
  member->position = static_cast<std::uint64_t>(to);
  return to;
}

// What openArchive returns for an archive of more entries than its format's bound: no
// failure number, as the caller tells it from a damaged one.
constexpr int kTooManyEntries = -100;

// Opens the archive file (a regular file alone: an archive's name on a FIFO or a device
// is passed over, never waited for) and starts libarchive on it with every format of the
// table; kDiskReadError for one that cannot be read as its format, kTooManyEntries for one
// that exceeds a bound of it. `fileOpened` tells whether the file itself was opened.
Status openArchive(host::FileSystem& fileSystem, std::string_view path,
                   std::unique_ptr<MemberSource>& member, bool* fileOpened = nullptr) {
  auto opened = std::make_unique<MemberSource>(fileSystem);
  if (Status failure = host::openFileSource(fileSystem, path, opened->archiveFile, true)) {
    return failure;
  }
  if (fileOpened != nullptr) *fileOpened = true;
  for (const ArchiveFormat& format : kFormats) {
    if (format.archiveIsBounded == nullptr) continue;
    if (const int failure = format.archiveIsBounded(fileSystem, path)) return failure;
  }
  opened->reader = archive_read_new();
  if (opened->reader == nullptr) return kDiskReadError;
  const bool positioned = opened->archiveFile->positionedSize().has_value();
  for (const ArchiveFormat& format : kFormats) format.support(opened->reader, positioned);
  if (positioned) archive_read_set_seek_callback(opened->reader, seekArchiveBytes);
  if (archive_read_open(opened->reader, opened.get(), nullptr, readArchiveBytes, nullptr) !=
      ARCHIVE_OK) {
    return opened->readFailure();
  }
  member = std::move(opened);
  return 0;
}

std::string_view withoutFolders(std::string_view path) { return host::splitPath(path).name; }

// Moves to the next entry; false at the end of the entries or when they cannot be read,
// which `failed` tells apart.
bool nextEntry(MemberSource& member, struct archive_entry*& entry, bool* failed = nullptr) {
  const int result = archive_read_next_header(member.reader, &entry);
  if (failed != nullptr) *failed = result != ARCHIVE_EOF;
  return result == ARCHIVE_OK || result == ARCHIVE_WARN;
}

// Reads `size` bytes of the archive file from `offset` on, through a file of its own (the
// one libarchive reads stays where it is); false when they cannot be read.
bool readArchiveBytesAt(host::FileSystem& fileSystem, std::string_view path, std::uint64_t offset,
                        size_t size, std::string& bytes) {
  host::OpenSource file;
  if (host::openFileSource(fileSystem, path, file, true)) return false;
  bytes.clear();
  std::string_view block;
  if (file->moveTo(offset).ok()) {
    while (bytes.size() < size && file->readBlock(block).ok() && !block.empty()) {
      bytes.append(block.substr(0, size - bytes.size()));
    }
  }
  file->close();
  return bytes.size() == size;
}

unsigned littleEndian(std::string_view bytes, size_t at, size_t count) {
  unsigned value = 0;
  for (size_t i = count; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A ZIP's central directory is read whole into memory, about 150 bytes an entry.
constexpr unsigned kZipEntriesMax = 10000;

// A ZIP's end-of-central-directory record, of 22 bytes without its comment of at most
// 65,535: the last one in `tail` (the file's end) whose comment runs exactly to the end.
constexpr size_t kEndRecordSize = 22;
constexpr size_t kEndTailMax = kEndRecordSize + 65535;
std::optional<size_t> endRecordAt(std::string_view tail) {
  for (size_t at = tail.size() >= kEndRecordSize ? tail.size() - kEndRecordSize + 1 : 0;
       at-- > 0;) {
    if (tail.compare(at, 4, "PK\5\6", 4) == 0 &&
        at + kEndRecordSize + littleEndian(tail, at + 20, 2) == tail.size()) {
      return at;
    }
  }
  return std::nullopt;
}

// kDiskReadError for a ZIP (an archive that begins with a ZIP's local header, or ends with
// its end-of-central-directory record) whose record cannot be found (a cut download),
// kTooManyEntries for one that lists more than kZipEntriesMax entries; 0 for anything else.
int zipDirectoryIsBounded(host::FileSystem& fileSystem, std::string_view path) {
  host::OpenSource file;
  if (host::openFileSource(fileSystem, path, file, true)) return 0;
  const std::optional<std::uint64_t> size = file->positionedSize();
  file->close();
  if (!size) return 0;
  std::string head;
  const bool looksLikeZip =
      readArchiveBytesAt(fileSystem, path, 0, 4, head) && head == std::string_view("PK\3\4", 4);
  const size_t tailSize = static_cast<size_t>(std::min<std::uint64_t>(*size, kEndTailMax));
  std::string tail;
  const int damaged = looksLikeZip ? kDiskReadError : 0;
  if (!readArchiveBytesAt(fileSystem, path, *size - tailSize, tailSize, tail)) return damaged;
  const std::optional<size_t> record = endRecordAt(tail);
  if (!record) return damaged;
  // A directory said to run past its end record, with no ZIP64 locator to tell otherwise,
  // is damage: libarchive's own check of it wraps around at 4 GiB.
  const bool zip64 = *record >= 20 && tail.compare(*record - 20, 4, "PK\6\7", 4) == 0;
  const std::uint64_t recordOffset = *size - tailSize + *record;
  if (!zip64 &&
      std::uint64_t{littleEndian(tail, *record + 16, 4)} + littleEndian(tail, *record + 12, 4) >
          recordOffset) {
    return kDiskReadError;
  }
  return littleEndian(tail, *record + 10, 2) <= kZipEntriesMax ? 0 : kTooManyEntries;
}

// Stored, deflated and bzip2 members unpack in a few MiB; LZMA, XZ and PPMd take as much
// as the member's header asks, up to gigabytes, so a hostile archive could exhaust memory.
// libarchive names the method of the entry at hand in its format name ("ZIP 2.0
// (deflation)"): the offset it tells of an entry's header is not that header's when the
// entries come from the central directory.
bool zipMethodIsBounded(MemberSource& member) {
  const char* name = archive_format_name(member.reader);
  const std::string_view format = name != nullptr ? name : "";
  for (const std::string_view method : {"(uncompressed)", "(deflation)", "(bzip)"}) {
    if (format.ends_with(method)) return true;
  }
  return false;
}

// The central directory is read whole for the deflated member's values: larger than this,
// libarchive inflates the member.
constexpr std::uint32_t kZipDirectoryMax = 4U << 20;

constexpr std::uint32_t kAbsent = 0xffffffff;  // a value that a ZIP64 extra field gives

std::uint64_t littleEndian64(std::string_view bytes, size_t at) {
  return std::uint64_t{littleEndian(bytes, at + 4, 4)} << 32 | littleEndian(bytes, at, 4);
}

// The values that ZIP64 extra fields (id 1) give for those of `values` that hold kAbsent,
// in that order, as libarchive takes them; false for extra fields that do not parse or too
// few values, which are left to libarchive.
bool takeZip64Values(std::string_view extra, std::initializer_list<std::uint64_t*> values) {
  while (extra.size() >= 4) {
    const unsigned id = littleEndian(extra, 0, 2);
    const size_t size = littleEndian(extra, 2, 2);
    if (size > extra.size() - 4) return false;
    std::string_view data = extra.substr(4, size);
    for (std::uint64_t* value : values) {
      if (id != 1 || *value != kAbsent) continue;
      if (data.size() < 8 || littleEndian64(data, 0) > std::uint64_t{INT64_MAX}) return false;
      *value = littleEndian64(data, 0);
      data.remove_prefix(8);
    }
    extra.remove_prefix(4 + size);
  }
  return extra.empty();
}

// Where a ZIP's central directory is, as its end records tell it.
struct ZipDirectory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t field = 0;  // its offset as written, before any bytes ahead of the archive
  std::uint64_t end = 0;    // where the record after it starts
};

// The directory that the end record at `recordOffset` (`record` in `tail`) tells, or with a
// ZIP64 locator before it, the ZIP64 record that it locates: nothing where that is not
// plainly where the locator says, just before it.
std::optional<ZipDirectory> zipDirectoryOf(host::FileSystem& fileSystem, std::string_view path,
                                           std::string_view tail, size_t record,
                                           std::uint64_t recordOffset) {
  constexpr size_t kLocatorSize = 20;
  constexpr size_t kZip64RecordSize = 56;
  if (record < kLocatorSize || tail.compare(record - kLocatorSize, 4, "PK\6\7", 4) != 0) {
    return ZipDirectory{littleEndian(tail, record + 10, 2), littleEndian(tail, record + 12, 4),
                        littleEndian(tail, record + 16, 4), recordOffset};
  }
  const size_t locator = record - kLocatorSize;
  if (recordOffset < kLocatorSize + kZip64RecordSize) return std::nullopt;
  const std::uint64_t zip64At = recordOffset - kLocatorSize - kZip64RecordSize;
  std::string zip64;
  if (!readArchiveBytesAt(fileSystem, path, zip64At, kZip64RecordSize, zip64) ||
      zip64.compare(0, 4, "PK\6\6", 4) != 0 || littleEndian64(zip64, 4) != kZip64RecordSize - 12) {
    return std::nullopt;
  }
  const ZipDirectory directory{littleEndian64(zip64, 32), littleEndian64(zip64, 40),
                               littleEndian64(zip64, 48), zip64At};
  // No bytes ahead of the archive: the locator names the record's own offset.
  if (directory.size > zip64At || directory.field != zip64At - directory.size ||
      littleEndian64(tail, locator + 8) != zip64At) {
    return std::nullopt;
  }
  return directory;
}

}  // namespace

std::optional<DeflatedMember> deflatedMemberAt(host::FileSystem& fileSystem, std::string_view path,
                                               std::uint64_t dataOffset) {
  host::OpenSource file;
  if (host::openFileSource(fileSystem, path, file, true)) return std::nullopt;
  const std::optional<std::uint64_t> size = file->positionedSize();
  file->close();
  if (!size) return std::nullopt;
  const size_t tailSize = static_cast<size_t>(std::min<std::uint64_t>(*size, kEndTailMax + 20));
  std::string tail;
  if (!readArchiveBytesAt(fileSystem, path, *size - tailSize, tailSize, tail)) return std::nullopt;
  const std::optional<size_t> record = endRecordAt(tail);
  if (!record) return std::nullopt;
  const std::optional<ZipDirectory> where =
      zipDirectoryOf(fileSystem, path, tail, *record, *size - tailSize + *record);
  if (!where || where->entries > kZipEntriesMax || where->size > kZipDirectoryMax ||
      where->size > where->end || where->end - where->size < where->field) {
    return std::nullopt;
  }
  // Bytes before the archive (a self-extractor's) move every offset it tells.
  const std::uint64_t directoryStart = where->end - where->size;
  const std::uint64_t correction = directoryStart - where->field;
  std::string directory;
  if (!readArchiveBytesAt(fileSystem, path, directoryStart, static_cast<size_t>(where->size),
                          directory)) {
    return std::nullopt;
  }
  constexpr size_t kEntrySize = 46;
  constexpr size_t kLocalSize = 30;
  std::optional<DeflatedMember> found;
  size_t at = 0;
  for (std::uint64_t entry = 0; entry < where->entries; ++entry) {
    if (at > directory.size() || directory.size() - at < kEntrySize ||
        directory.compare(at, 4, "PK\1\2", 4) != 0) {
      break;
    }
    const unsigned flags = littleEndian(directory, at + 8, 2);
    const unsigned method = littleEndian(directory, at + 10, 2);
    DeflatedMember central;
    central.crc = littleEndian(directory, at + 16, 4);
    central.packedSize = littleEndian(directory, at + 20, 4);
    central.size = littleEndian(directory, at + 24, 4);
    std::uint64_t headerField = littleEndian(directory, at + 42, 4);
    const size_t nameSize = littleEndian(directory, at + 28, 2);
    const size_t extraSize = littleEndian(directory, at + 30, 2);
    const size_t extraAt = at + kEntrySize + nameSize;
    at = extraAt + extraSize + littleEndian(directory, at + 32, 2);
    if (at > directory.size() ||
        !takeZip64Values(std::string_view(directory).substr(extraAt, extraSize),
                         {&central.size, &central.packedSize, &headerField})) {
      continue;
    }
    const std::uint64_t header = headerField + correction;
    if (method != 8 || (flags & 1U) != 0 || central.packedSize == kAbsent ||
        central.size == kAbsent || headerField == kAbsent || header >= dataOffset ||
        dataOffset - header < kLocalSize || dataOffset - header > kLocalSize + size_t{2} * 65535) {
      continue;
    }
    std::string local;
    if (!readArchiveBytesAt(fileSystem, path, header, static_cast<size_t>(dataOffset - header),
                            local) ||
        local.compare(0, 4, "PK\3\4", 4) != 0 ||
        kLocalSize + littleEndian(local, 26, 2) + littleEndian(local, 28, 2) != local.size()) {
      continue;
    }
    if ((littleEndian(local, 6, 2) & 1U) != 0 || littleEndian(local, 8, 2) != 8 || found) {
      return std::nullopt;
    }
    std::uint64_t packed = littleEndian(local, 18, 4);
    std::uint64_t unpacked = littleEndian(local, 22, 4);
    const std::string_view localExtra =
        std::string_view(local).substr(kLocalSize + littleEndian(local, 26, 2));
    if (!takeZip64Values(localExtra, {&unpacked, &packed})) return std::nullopt;
    DeflatedMember member = central;
    member.dataOffset = dataOffset;
    if (const std::uint32_t crc = littleEndian(local, 14, 4); crc != 0) member.crc = crc;
    if (packed != 0) member.packedSize = packed;
    if (unpacked != 0 && unpacked != kAbsent) member.size = unpacked;
    if (member.packedSize == kAbsent) return std::nullopt;
    found = member;
  }
  return found;
}

namespace {

// Hands a deflated ZIP member to ISA-L where it can take it; libarchive reads it otherwise.
void inflateWithIsalWherePossible(MemberSource& member, std::string_view path) {
  const char* name = archive_format_name(member.reader);
  if (!isalInflationWanted() || name == nullptr ||
      !std::string_view(name).ends_with("(deflation)") || !member.archiveFile->positionedSize()) {
    return;
  }
  const la_int64_t dataOffset = archive_filter_bytes(member.reader, 0);
  if (dataOffset < 0) return;
  const std::optional<DeflatedMember> deflated =
      deflatedMemberAt(member.fileSystem, path, static_cast<std::uint64_t>(dataOffset));
  if (!deflated) return;
  member.inflated = startIsalInflation(*deflated, *member.archiveFile);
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

MemberSearch searchArchiveMember(host::FileSystem& fileSystem, std::string_view path,
                                 const std::function<bool(std::string_view)>& wanted) {
  MemberSearch search;
  std::unique_ptr<MemberSource> member;
  bool opened = false;
  if (Status failure = openArchive(fileSystem, path, member, &opened)) {
    if (failure.number != kTooManyEntries) search.failure = std::move(failure);
    search.atOpen = !opened;
    return search;
  }
  struct archive_entry* entry = nullptr;
  bool failed = false;
  for (size_t index = 0; nextEntry(*member, entry, &failed); ++index) {
    const char* name = archive_entry_pathname(entry);
    if (name != nullptr && archive_entry_filetype(entry) == AE_IFREG &&
        wanted(withoutFolders(name))) {
      search.found = FoundMember{std::string(withoutFolders(name)), index};
      break;
    }
  }
  if (!search.found && failed) search.failure = member->readFailure();
  member->close();
  return search;
}

std::optional<FoundMember> findArchiveMember(host::FileSystem& fileSystem, std::string_view path,
                                             const std::function<bool(std::string_view)>& wanted) {
  return searchArchiveMember(fileSystem, path, wanted).found;
}

Status openArchiveMember(host::FileSystem& fileSystem, std::string_view path, size_t index,
                         host::OpenSource& source) {
  std::unique_ptr<MemberSource> member;
  if (Status failure = openArchive(fileSystem, path, member)) {
    return failure.number == kTooManyEntries ? Status(kDiskReadError) : failure;
  }
  struct archive_entry* entry = nullptr;
  for (size_t at = 0; at <= index; ++at) {
    if (!nextEntry(*member, entry)) return member->readFailure();
  }
  const ArchiveFormat* format = formatOf(member->reader);
  member->refused = format == nullptr || !format->memberIsBounded(*member);
  if (!member->refused && format->code == ARCHIVE_FORMAT_ZIP) {
    inflateWithIsalWherePossible(*member, path);
  }
  source = std::move(member);
  return 0;
}

}  // namespace archives
