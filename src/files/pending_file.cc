// SPDX-License-Identifier: MIT
#include "files/pending_file.h"

#include <vector>

#include "files/file_failure.h"
#include "host/signals.h"

namespace {

FileFailure failureOf(const Status& failure, const PendingFile& file, FileOperation operation) {
  return fileFailureOf(failure, file.role, operation, file.path);
}

// Puts back what a name held before this run, or removes the new file where it held
// nothing; false when that fails and the name keeps the new bytes.
bool givePreviousBack(PendingFile& file) {
  if (!file.holdsNewBytes) return true;
  if (file.placement == host::Placement::copy) return false;  // written over: nothing kept
  const Status failure = file.keepsPrevious
                             ? file.fileSystem->exchangeFiles(file.temporaryPath, file.targetPath)
                             : file.fileSystem->removeFile(file.targetPath);
  if (failure) return false;
  // The temporary name holds the new bytes again, which removePendingTemporary removes.
  file.holdsNewBytes = false;
  file.keepsPrevious = false;
  file.putBack = true;
  return true;
}

// Makes the renames of the files durable, each directory once, in the files' order: 0, or
// the failure of a sync and in `failed` the first file whose rename it completes.
Status syncDirectories(std::span<PendingFile* const> files, const PendingFile*& failed) {
  std::string synced;
  for (const PendingFile* file : files) {
    if (!file->sync || file->placement != host::Placement::rename) continue;
    const std::string_view directory = host::splitPath(file->targetPath).directory;
    const std::string name = directory.empty() ? std::string(".") : std::string(directory);
    if (name == synced) continue;
    if (Status failure = file->fileSystem->syncDirectory(name)) {
      failed = file;
      return failure;
    }
    synced = name;
  }
  return 0;
}

}  // namespace

FileFailure createPending(PendingFile& file, host::FileSystem& fileSystem, FileRole role,
                          std::string_view path, RunFiles& runFiles, const PendingRules& rules) {
  const std::vector<host::GuardedFile> guarded = guardedFiles(runFiles, rules.also);
  host::CreatedFile created;
  file.role = role;
  file.path = path;
  const Status failure = fileSystem.createForWriting(path, {guarded, rules.followName}, created);
  if (failure) {
    FileFailure refused = failureOf(failure, file, FileOperation::open);
    const auto match = static_cast<size_t>(created.guardedMatch);
    if (failure.number == kAccessDenied && created.guardedMatch >= 0) {
      const size_t listed = runFiles.files.size();
      refused.reason = sameFileReason(match < listed ? runFiles.files[match].role
                                                     : rules.also[match - listed].role);
    }
    return refused;
  }
  file.fileSystem = &fileSystem;
  file.runFiles = &runFiles;
  file.handle = created.handle;
  file.placement = created.placement;
  file.temporaryPath = std::move(created.temporaryPath);
  file.targetPath = created.targetPath.empty() ? std::string(path) : created.targetPath;
  file.sync = rules.sync;
  file.keepsPrevious = false;
  file.holdsNewBytes = false;
  file.putBack = false;
  noteRunFile(runFiles, role, file.targetPath);
  if (!file.temporaryPath.empty()) noteRunFile(runFiles, role, file.temporaryPath);
  return {};
}

FileFailure closePending(PendingFile& file) {
  // The bytes are on the disk before the name leads to them: after a power cut the name
  // holds the old file or the new one, never a new one without its bytes.
  if (file.sync && file.placement != host::Placement::through) {
    if (const Status failure = file.fileSystem->syncFile(file.handle)) {
      FileFailure failed = failureOf(failure, file, FileOperation::close);
      (void)file.fileSystem->closeFile(file.handle);
      return failed;
    }
  }
  if (const Status failure = file.fileSystem->closeFile(file.handle)) {
    return failureOf(failure, file, FileOperation::close);
  }
  return {};
}

FileFailure givePendingNames(std::span<PendingFile* const> files) {
  // Renames first, then copies over names that may not be replaced, which cannot be undone.
  std::vector<PendingFile*> pending;
  for (const host::Placement placement : {host::Placement::rename, host::Placement::copy}) {
    for (PendingFile* file : files) {
      if (file->placement == placement && !file->temporaryPath.empty()) pending.push_back(file);
    }
  }
  // No end by a signal between the names: all hold the new bytes or all the old.
  host::holdEndingSignals();
  const auto giveBack = [&pending](size_t taken) {
    for (size_t done = taken; done-- > 0;) (void)givePreviousBack(*pending[done]);
  };
  bool renamesSynced = false;
  for (size_t at = 0; at <= pending.size(); ++at) {
    // The renames are durable before a copy, which cannot be undone, is made; names that
    // may not last are given back, without syncing again.
    if (!renamesSynced &&
        (at == pending.size() || pending[at]->placement == host::Placement::copy)) {
      renamesSynced = true;
      const PendingFile* unsynced = nullptr;
      if (const Status failure =
              syncDirectories(std::span<PendingFile* const>(pending.data(), at), unsynced)) {
        FileFailure failed = failureOf(failure, *unsynced, FileOperation::close);
        giveBack(at);
        host::releaseEndingSignals();
        return failed;
      }
    }
    if (at == pending.size()) break;
    PendingFile& file = *pending[at];
    host::FileSystem& fileSystem = *file.fileSystem;
    const bool anotherFollows = at + 1 < pending.size();
    Status failure;
    FileOperation operation = FileOperation::close;
    if (file.placement == host::Placement::copy) {
      failure = fileSystem.copyOver(file.temporaryPath, file.targetPath, file.sync);
      operation = FileOperation::write;
    } else if (anotherFollows || (file.sync && host::directoriesAreSynced())) {
      // The previous file stays under the temporary name until the others took their names,
      // and until the names are durable.
      failure = fileSystem.exchangeFiles(file.temporaryPath, file.targetPath);
      file.keepsPrevious = failure.ok();
      if (failure.number == kFileNotFound) {
        failure = fileSystem.renameFile(file.temporaryPath, file.targetPath);
      }
    } else {
      failure = fileSystem.replaceFile(file.temporaryPath, file.targetPath);
    }
    if (failure) {
      FileFailure failed = failureOf(failure, file, operation);
      giveBack(at);
      const PendingFile* ignored = nullptr;
      (void)syncDirectories(pending, ignored);
      host::releaseEndingSignals();
      return failed;
    }
    file.holdsNewBytes = true;
    if (!file.keepsPrevious) file.temporaryPath.clear();
  }
  for (PendingFile* file : pending) {
    if (file->keepsPrevious) file->fileSystem->removeFile(file->temporaryPath);
    file->keepsPrevious = false;
    file->temporaryPath.clear();
  }
  host::releaseEndingSignals();
  return {};
}

void removePendingTemporary(PendingFile& file) {
  if (file.temporaryPath.empty()) return;
  file.fileSystem->removeFile(file.temporaryPath);
  file.temporaryPath.clear();
}

void discardPending(PendingFile& file) {
  if (file.fileSystem == nullptr) return;
  if (file.handle.id >= 0) (void)file.fileSystem->closeFile(file.handle);
  if (file.runFiles != nullptr && !file.holdsNewBytes) {
    forgetRunFile(*file.runFiles, file.targetPath);
    forgetRunFile(*file.runFiles, file.temporaryPath);
  }
  removePendingTemporary(file);
}
