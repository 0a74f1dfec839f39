// SPDX-License-Identifier: MIT
// The program's side of the archive readers kept in a module of their own: a run that does
// not read archives never loads them, nor libarchive and the decompressors they call. The
// module is looked for beside the program (a build tree), then where it is installed
// relative to the program (KRELNL_ARCHIVE_MODULE_FROM_PROGRAM, fixed by the build); the
// first of them that exists is the one, and nothing else is searched.
#include <filesystem>
#include <string>

#include "archives/archive_reader.h"
#include "archives/archive_readers_table.h"
#include "host/loadable_module.h"
#include "krelnl_version.h"

namespace archives {

namespace {

struct LoadedReaders {
  const ArchiveReaders* readers = nullptr;
  Status failure;
  std::string path;
};

// dlerror's words begin with the file's path, which the report names already.
std::string withoutPath(std::string reason, const std::string& path) {
  const std::string prefix = path + ": ";
  if (reason.starts_with(prefix)) reason.erase(0, prefix.size());
  return reason;
}

LoadedReaders loadOnce() {
  LoadedReaders loaded;
  const std::string folder = host::programFolder();
  if (folder.empty()) {
    loaded.failure = Status(kDiskReadError, "the program's own folder cannot be told");
    loaded.path = KRELNL_ARCHIVE_MODULE_NAME;
    return loaded;
  }
  const std::string beside = folder + KRELNL_ARCHIVE_MODULE_NAME;
  const std::string installed = std::filesystem::path(folder + KRELNL_ARCHIVE_MODULE_FROM_PROGRAM +
                                                      KRELNL_ARCHIVE_MODULE_NAME)
                                    .lexically_normal()
                                    .string();
  loaded.path = host::fileExists(beside) ? beside : installed;
  std::string reason;
  const void* entry = host::moduleSymbol(loaded.path, kReadersEntry, reason);
  if (entry == nullptr) {
    loaded.failure = Status(kDiskReadError, "the archive readers cannot be loaded: " +
                                                withoutPath(reason, loaded.path));
    return loaded;
  }
  const auto* readers = static_cast<const ArchiveReaders*>(entry);
  if (readers->size != sizeof(ArchiveReaders) ||
      std::string_view(readers->version) != KRELNL_SHOWN_VERSION) {
    loaded.failure = Status(kDiskReadError, "the archive readers are of another build");
    return loaded;
  }
  loaded.readers = readers;
  return loaded;
}

const LoadedReaders& loadedReaders() {
  static const LoadedReaders loaded = loadOnce();
  return loaded;
}

const ArchiveReaders* readers() { return loadedReaders().readers; }

}  // namespace

bool canReadArchives() { return true; }

Status loadArchiveReaders(std::string& modulePath) {
  const LoadedReaders& loaded = loadedReaders();
  if (loaded.failure) modulePath = loaded.path;
  return loaded.failure;
}

bool isArchiveLetter(char letter) {
  return readers() != nullptr && readers()->isArchiveLetter(letter);
}

bool canInflateWithIsal() { return readers() != nullptr && readers()->canInflateWithIsal(); }

void inflateWithIsal(bool wanted) {
  if (readers() != nullptr) readers()->inflateWithIsal(wanted);
}

MemberSearch searchArchiveMember(host::FileSystem& fileSystem, std::string_view path,
                                 const std::function<bool(std::string_view)>& wanted) {
  if (readers() == nullptr) return {std::nullopt, loadedReaders().failure, false};
  return readers()->searchArchiveMember(fileSystem, path, wanted);
}

std::optional<FoundMember> findArchiveMember(host::FileSystem& fileSystem, std::string_view path,
                                             const std::function<bool(std::string_view)>& wanted) {
  return searchArchiveMember(fileSystem, path, wanted).found;
}

Status openArchiveMember(host::FileSystem& fileSystem, std::string_view path, size_t index,
                         host::OpenSource& source) {
  if (readers() == nullptr) return loadedReaders().failure;
  return readers()->openArchiveMember(fileSystem, path, index, source);
}

}  // namespace archives
