// SPDX-License-Identifier: MIT
#include "extract/nodelist_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "archives/archive_reader.h"
#include "files/crc16.h"
#include "files/file_failure.h"
#include "host/signals.h"
#include "records/text.h"

namespace {

void flushOutput(OutputFile& file) {
  if (file.used == 0) return;
  const std::string_view bytes(file.buffer.data(), file.used);
  if (file.crcField && file.written + file.used > file.crcFrom) {
    const size_t from = file.crcFrom > file.written ? file.crcFrom - file.written : 0;
    file.crc = updateCrc16(file.crc, bytes.substr(from));
  }
  const int failure = file.fileSystem->writeBytes(file.handle, bytes);
  file.written += file.used;
  file.used = 0;
  if (failure != 0) failFileOperation(failure, file.role, FileOperation::write);
}

void createOutput(NodelistFiles& files, OutputFile& file, host::FileSystem& fileSystem,
                  const std::string& path, FileRole role, bool sync) {
  // The comments file must be neither the input nor the output, under its final name or
  // where it is written.
  host::ProtectedFiles protect{files.input.source->file(), {}, {}};
  if (role == FileRole::comments) {
    protect.output = files.output.handle;
    protect.outputPath = files.output.targetPath;
  }
  host::CreatedFile created;
  const int failure = fileSystem.createForWriting(path, protect, created);
  if (failure != 0) failFileOperation(failure, role, FileOperation::open);
  startOutput(file, fileSystem, created.handle, role,
              file.buffer.empty() ? kOutputBufferSize : file.buffer.size());
  file.path = path;
  file.placement = created.placement;
  file.temporaryPath = std::move(created.temporaryPath);
  file.targetPath = created.targetPath.empty() ? path : created.targetPath;
  file.sync = sync;
}

// Puts back what a name held before this run, or removes the new file where it held
// nothing; false when that fails and the name keeps the new bytes.
bool givePreviousBack(OutputFile& file) {
  if (!file.holdsNewBytes) return true;
  if (file.placement == host::Placement::copy) return false;  // written over: nothing kept
  const int failure = file.keepsPrevious
                          ? file.fileSystem->exchangeFiles(file.temporaryPath, file.targetPath)
                          : file.fileSystem->removeFile(file.targetPath);
  if (failure != 0) return false;
  // The temporary name holds the new bytes again, which removeTemporaryFiles removes.
  file.holdsNewBytes = false;
  file.keepsPrevious = false;
  return true;
}

// Makes the renames durable, each directory synced once: 0, or the failure of a sync and
// in `failed` the file whose rename it completes (the output where it completes both).
int syncDirectories(const NodelistFiles& files, FileRole& failed) {
  std::string synced;
  for (const OutputFile* file : {&files.output, &files.comments}) {
    if (!file->sync || file->placement != host::Placement::rename) continue;
    const size_t separator = file->targetPath.find_last_of("/\\");
    const std::string directory =
        separator == std::string::npos ? "." : file->targetPath.substr(0, separator + 1);
    if (directory == synced) continue;
    if (const int failure = file->fileSystem->syncDirectory(directory)) {
      failed = file->role;
      return failure;
    }
    synced = directory;
  }
  return 0;
}

// Fills the buffer to its last byte before it is written, so that every write but the last
// is a whole buffer at an aligned offset: a write that ends inside a page costs the page
// cache that page twice.
void appendBytes(OutputFile& file, const char* bytes, size_t size) {
  while (size > 0) {
    const size_t room = std::min(size, file.buffer.size() - file.used);
    std::memcpy(file.buffer.data() + file.used, bytes, room);
    file.used += room;
    bytes += room;
    size -= room;
    if (file.used == file.buffer.size()) flushOutput(file);
  }
}

}  // namespace

void startOutput(OutputFile& file, host::FileSystem& fileSystem, host::FileHandle handle,
                 FileRole role, size_t bufferSize) {
  file.fileSystem = &fileSystem;
  file.handle = handle;
  file.role = role;
  file.buffer.resize(bufferSize);
  file.used = 0;
  file.written = 0;
  file.crcField.reset();
  file.crcFrom = 0;
  file.crc = 0;
}

void openNodelistFiles(NodelistFiles& files, const RunSettings& settings,
                       const ChosenNodelist& nodelist, host::FileSystem& fileSystem,
                       host::FileHandle log, std::function<void()> beforeInputRead) {
  host::OpenSource input;
  const std::string inputPath = settings.inputDir + nodelist.file;
  const int failure =
      nodelist.member ? archives::openArchiveMember(fileSystem, inputPath, *nodelist.member, input)
                      : host::openFileSource(fileSystem, inputPath, input);
  if (failure != 0) failFileOperation(failure, FileRole::input, FileOperation::open);
  // The log's lines would be appended to what is read.
  if (log.id >= 0 && fileSystem.sameOpenFile(log, input->file())) {
    failFileOperation(kAccessDenied, FileRole::log, FileOperation::open);
  }
  startLineReader(files.input, std::move(input), std::move(beforeInputRead));
  files.inputOpen = true;

  const bool sync = !settings.noSync;
  createOutput(files, files.output, fileSystem, settings.outputDir + nodelist.name,
               FileRole::output, sync);
  files.outputOpen = true;

  if (settings.writeComments) {
    createOutput(files, files.comments, fileSystem,
                 settings.commentsDir + std::string(kCommentsFileName), FileRole::comments, sync);
    files.commentsOpen = true;
  }
}

void writeLines(OutputFile& file, std::string_view lines) {
  appendBytes(file, lines.data(), lines.size());
}

void writeLine(OutputFile& file, std::string_view text) {
  if (file.used + text.size() + 2 < file.buffer.size()) {
    char* out = file.buffer.data() + file.used;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\r';
    out[text.size() + 1] = '\n';
    file.used += text.size() + 2;
    return;
  }
  appendBytes(file, text.data(), text.size());
  appendBytes(file, "\r\n", 2);
}

void copyHeaderLine(NodelistFiles& files, const RunSettings& settings) {
  readNextLine(files.input);
  const std::string_view header = files.input.currentLine;
  const std::optional<size_t> field = crcFieldOffset(header);
  files.headerCrc.reset();
  if (field)
    files.headerCrc = static_cast<std::uint32_t>(std::stoul(std::string(header.substr(*field, 5))));
  if (!settings.makeNlOption) {
    OutputFile& output = files.output;
    const std::uint64_t headerStart = output.written + output.used;
    writeLine(output, header);
    if (settings.writeOwnCrc && field) {
      output.crcField = headerStart + *field;
      output.crcFrom = output.written + output.used;
    }
  }
  if (settings.writeComments) writeLine(files.comments, header);
  if (settings.checkCrc) startBodyCrc(files.input);
}

void closeOutputFile(OutputFile& file) {
  flushOutput(file);
  if (file.crcField) {
    char digits[6];
    (void)std::snprintf(digits, sizeof digits, "%05u", unsigned{file.crc});
    const int failure = file.fileSystem->rewriteBytes(file.handle, *file.crcField, digits);
    file.crcField.reset();
    if (failure != 0) failFileOperation(failure, file.role, FileOperation::write);
  }
  // The bytes are on the disk before the name leads to them: after a power cut the name
  // holds the old file or the new one, never a new one without its bytes.
  if (file.sync && file.placement != host::Placement::through) {
    if (const int failure = file.fileSystem->syncFile(file.handle)) {
      failFileOperation(failure, file.role, FileOperation::close);
    }
  }
  const int failure = file.fileSystem->closeFile(file.handle);
  if (failure != 0) failFileOperation(failure, file.role, FileOperation::close);
}

void closeInputFile(NodelistFiles& files) {
  LineReader& input = files.input;
  stopLineReader(input);
  if (const int failure = input.source->readToEnd()) {
    failFileOperation(failure, FileRole::input, FileOperation::read);
  }
  const int failure = input.source->close();
  input.source.reset();
  if (failure != 0) failFileOperation(failure, FileRole::input, FileOperation::close);
}

void giveOutputsTheirNames(NodelistFiles& files) {
  // Renames first, then copies over names that may not be replaced, which cannot be undone.
  std::vector<OutputFile*> pending;
  for (const host::Placement placement : {host::Placement::rename, host::Placement::copy}) {
    for (OutputFile* file : {&files.output, &files.comments}) {
      if (file->placement == placement && !file->temporaryPath.empty()) pending.push_back(file);
    }
  }
  // No end by a signal between the two names: both hold the new bytes or both the old.
  host::holdEndingSignals();
  for (size_t at = 0; at < pending.size(); ++at) {
    OutputFile& file = *pending[at];
    host::FileSystem& fileSystem = *file.fileSystem;
    const bool anotherFollows = at + 1 < pending.size();
    int failure = 0;
    FileOperation operation = FileOperation::close;
    if (file.placement == host::Placement::copy) {
      failure = fileSystem.copyOver(file.temporaryPath, file.targetPath, file.sync);
      operation = FileOperation::write;
    } else if (anotherFollows || (file.sync && host::directoriesAreSynced())) {
      // The previous file stays under the temporary name until the other took its name,
      // and until the names are durable.
      failure = fileSystem.exchangeFiles(file.temporaryPath, file.targetPath);
      file.keepsPrevious = failure == 0;
      if (failure == kFileNotFound) {
        failure = fileSystem.renameFile(file.temporaryPath, file.targetPath);
      }
    } else {
      failure = fileSystem.replaceFile(file.temporaryPath, file.targetPath);
    }
    if (failure != 0) {
      for (size_t done = at; done-- > 0;) {
        OutputFile& taken = *pending[done];
        const bool hadNewBytes = taken.holdsNewBytes;
        if (givePreviousBack(taken) && hadNewBytes && &taken == &files.output) {
          files.outputPutBack = true;
        }
      }
      FileRole ignored = file.role;
      (void)syncDirectories(files, ignored);
      host::releaseEndingSignals();
      failFileOperation(failure, file.role, operation);
    }
    file.holdsNewBytes = true;
    if (!file.keepsPrevious) file.temporaryPath.clear();
  }
  // Names that may not last are given back, without syncing again.
  FileRole unsynced = FileRole::output;
  if (const int failure = syncDirectories(files, unsynced)) {
    for (size_t done = pending.size(); done-- > 0;) {
      OutputFile& taken = *pending[done];
      const bool hadNewBytes = taken.holdsNewBytes;
      if (givePreviousBack(taken) && hadNewBytes && &taken == &files.output) {
        files.outputPutBack = true;
      }
    }
    host::releaseEndingSignals();
    failFileOperation(failure, unsynced, FileOperation::close);
  }
  for (OutputFile* file : pending) {
    if (file->keepsPrevious) file->fileSystem->removeFile(file->temporaryPath);
    file->keepsPrevious = false;
    file->temporaryPath.clear();
  }
  host::releaseEndingSignals();
}

void removeTemporaryFiles(NodelistFiles& files) {
  for (OutputFile* file : {&files.output, &files.comments}) {
    if (file->temporaryPath.empty()) continue;
    file->fileSystem->removeFile(file->temporaryPath);
    file->temporaryPath.clear();
  }
}

void flushOutputQuietly(NodelistFiles& files) {
  for (OutputFile* file : {&files.output, &files.comments}) {
    if (file->handle.id >= 0 && file->used > 0) {
      file->fileSystem->writeBytes(file->handle, std::string_view(file->buffer.data(), file->used));
      file->used = 0;
    }
  }
}
