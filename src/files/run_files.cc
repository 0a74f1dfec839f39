// SPDX-License-Identifier: MIT
#include "files/run_files.h"

#include "archives/archive_reader.h"
#include "files/file_names.h"
#include "vocabulary/failure_numbers.h"

void noteRunFile(RunFiles& runFiles, FileRole role, std::string_view path,
                 host::FileHandle handle) {
  // A candidate looked at again on the next list of a chain is noted once.
  for (const RunFile& file : runFiles.files) {
    if (handle.id < 0 && file.handle.id < 0 && file.role == role && file.path == path) return;
  }
  runFiles.files.push_back({role, std::string(path), handle});
}

void forgetRunFileHandle(RunFiles& runFiles, host::FileHandle handle) {
  if (handle.id < 0) return;
  for (RunFile& file : runFiles.files) {
    if (file.handle.id == handle.id) file.handle = {};
  }
}

std::vector<host::GuardedFile> guardedFiles(const RunFiles& runFiles,
                                            std::span<const RunFile> also) {
  std::vector<host::GuardedFile> guarded;
  guarded.reserve(runFiles.files.size() + also.size());
  for (const std::span<const RunFile> files : {std::span<const RunFile>(runFiles.files), also}) {
    for (const RunFile& file : files) guarded.push_back({file.handle, file.path});
  }
  return guarded;
}

std::string sameFileReason(FileRole role) {
  switch (role) {
    case FileRole::input: return "it is the input nodelist";
    case FileRole::output: return "it is the output nodelist";
    case FileRole::comments: return "it is the comments file";
    case FileRole::log: return "it is the log";
    case FileRole::nodediff: return "it is a nodediff of this run";
    case FileRole::result: return "it is a list that this run made";
    case FileRole::json: return "it is the JSON file";
    case FileRole::csv: return "it is the CSV file";
    case FileRole::binkd: return "it is the binkd file";
  }
  return "it is a file of this run";
}

bool readsTheLog(host::FileSystem& fileSystem, const RunFiles& runFiles,
                 const host::BlockSource& source) {
  for (const RunFile& file : runFiles.files) {
    if (file.role == FileRole::log && file.handle.id >= 0 &&
        fileSystem.sameOpenFile(file.handle, source.file())) {
      return true;
    }
  }
  return false;
}

void refuseReadingTheLog(host::FileSystem& fileSystem, const RunFiles& runFiles,
                         const host::BlockSource& source, FileRole read) {
  if (!readsTheLog(fileSystem, runFiles, source)) return;
  throw RunStop{
      FileFailure{kAccessDenied, FileRole::log, FileOperation::open, {}, sameFileReason(read)}};
}

void forgetRunFile(RunFiles& runFiles, std::string_view path) {
  std::erase_if(runFiles.files, [path](const RunFile& file) { return file.path == path; });
}

Status openChosenList(host::FileSystem& fileSystem, const RunSettings& settings,
                      const ChosenNodelist& nodelist, host::OpenSource& source) {
  const std::string path = chosenListPath(settings, nodelist);
  return nodelist.member ? archives::openArchiveMember(fileSystem, path, *nodelist.member, source)
                         : host::openFileSource(fileSystem, path, source);
}
