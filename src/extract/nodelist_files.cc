// SPDX-License-Identifier: MIT
#include "extract/nodelist_files.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/crc16.h"
#include "files/file_failure.h"
#include "files/file_names.h"
#include "records/text.h"

namespace {

// The files that the cut writes, in the order they take their names: every pass over the
// outputs walks this one list.
std::array<OutputFile*, 5> outputsOf(NodelistFiles& files) {
  return {&files.output, &files.comments, &files.json, &files.csv, &files.binkd};
}

void flushOutput(OutputFile& file) {
  if (file.used == 0) return;
  const std::string_view bytes(file.buffer.data(), file.used);
  if (file.crcField && file.written + file.used > file.crcFrom) {
    const size_t from = file.crcFrom > file.written ? file.crcFrom - file.written : 0;
    file.crc = updateCrc16(file.crc, bytes.substr(from));
  }
  const Status failure = file.fileSystem->writeBytes(file.handle, bytes);
  file.written += file.used;
  file.used = 0;
  if (failure) failFileOperation(failure, file.role, FileOperation::write);
}

void createOutput(OutputFile& file, host::FileSystem& fileSystem, const std::string& path,
                  FileRole role, RunFiles& runFiles, const NodelistFiles& files, bool sync) {
  const RunFile input{FileRole::input, {}, files.input.source->file()};
  const FileFailure failure =
      createPending(file, fileSystem, role, path, runFiles, {sync, true, {&input, 1}});
  if (failure.number != 0) stopRunWith(failure);
  startOutput(file, fileSystem, file.handle, role,
              file.buffer.empty() ? kOutputBufferSize : file.buffer.size());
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
                       RunFiles& runFiles, std::function<void()> beforeInputRead) {
  host::OpenSource input;
  const Status failure = openChosenList(fileSystem, settings, nodelist, input);
  if (failure) failFileOperation(failure, FileRole::input, FileOperation::open);
  refuseReadingTheLog(fileSystem, runFiles, *input, FileRole::input);
  noteRunFile(runFiles, FileRole::input, chosenListPath(settings, nodelist));
  startLineReader(files.input, std::move(input), std::move(beforeInputRead));
  files.inputOpen = true;

  const bool sync = !settings.noSync;
  createOutput(files.output, fileSystem, settings.outputDir + extractName(nodelist),
               FileRole::output, runFiles, files, sync);
  files.outputOpen = true;

  if (settings.writeComments) {
    createOutput(files.comments, fileSystem, settings.commentsDir + std::string(kCommentsFileName),
                 FileRole::comments, runFiles, files, sync);
    files.commentsOpen = true;
  }

  const struct {
    const std::string& path;
    OutputFile& file;
    FileRole role;
    bool& open;
  } exports[] = {{settings.jsonPath, files.json, FileRole::json, files.jsonOpen},
                 {settings.csvPath, files.csv, FileRole::csv, files.csvOpen},
                 {settings.binkdPath, files.binkd, FileRole::binkd, files.binkdOpen}};
  for (const auto& out : exports) {
    if (out.path.empty()) continue;
    createOutput(out.file, fileSystem, out.path, out.role, runFiles, files, sync);
    out.open = true;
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

char* lineRoom(OutputFile& file, size_t most) {
  return file.buffer.size() - file.used > most ? file.buffer.data() + file.used : nullptr;
}

void endLineAt(OutputFile& file, char* end) {
  end[0] = '\r';
  end[1] = '\n';
  file.used = static_cast<size_t>(end + 2 - file.buffer.data());
}

void copyHeaderLine(NodelistFiles& files, const RunSettings& settings) {
  OutputFile& output = files.output;
  const bool toOutput = !settings.makeNlOption;
  const std::uint64_t headerStart = output.written + output.used;
  // The header goes to the files as it is read: a first line may run for the whole input,
  // and its CRC field, if any, stands at its end.
  CrcFieldScan scan;
  readLineInPieces(files.input, [&](std::string_view piece) {
    scanCrcField(scan, piece);
    if (toOutput) writeLines(output, piece);
    if (settings.writeComments) writeLines(files.comments, piece);
  });
  if (toOutput) writeLines(output, "\r\n");
  if (settings.writeComments) writeLines(files.comments, "\r\n");
  const std::optional<CrcField> field = crcFieldOf(scan);
  files.headerCrc.reset();
  if (field) files.headerCrc = field->value;
  if (toOutput && settings.writeOwnCrc && field) {
    output.crcField = headerStart + field->offset;
    output.crcFrom = output.written + output.used;
  }
  if (settings.checkCrc) startBodyCrc(files.input);
}

void closeOutputFile(OutputFile& file) {
  flushOutput(file);
  if (file.crcField) {
    char digits[6];
    (void)std::snprintf(digits, sizeof digits, "%05u", unsigned{file.crc});
    const Status failure = file.fileSystem->rewriteBytes(file.handle, *file.crcField, digits);
    file.crcField.reset();
    if (failure) failFileOperation(failure, file.role, FileOperation::write);
  }
  const FileFailure failure = closePending(file);
  if (failure.number != 0) stopRunWith(failure);
}

void putCrcAt(OutputFile& file, std::uint64_t at, std::uint16_t crc) {
  flushOutput(file);
  char digits[6];
  (void)std::snprintf(digits, sizeof digits, "%5u", unsigned{crc});
  const Status failure = file.fileSystem->rewriteBytes(file.handle, at, digits);
  if (failure) failFileOperation(failure, file.role, FileOperation::write);
}

void closeInputFile(NodelistFiles& files) {
  LineReader& input = files.input;
  stopLineReader(input);
  if (const Status failure = input.source->readToEnd()) {
    failFileOperation(failure, FileRole::input, FileOperation::read);
  }
  const Status failure = input.source->close();
  input.source.reset();
  if (failure) failFileOperation(failure, FileRole::input, FileOperation::close);
}

void giveOutputsTheirNames(NodelistFiles& files) {
  std::vector<PendingFile*> outputs;
  for (OutputFile* file : outputsOf(files)) outputs.push_back(file);
  const FileFailure failure = givePendingNames(outputs);
  if (files.output.putBack) files.outputPutBack = true;
  if (failure.number != 0) stopRunWith(failure);
}

void removeTemporaryFiles(NodelistFiles& files) {
  for (OutputFile* file : outputsOf(files)) removePendingTemporary(*file);
}

void flushOutputQuietly(NodelistFiles& files) {
  for (OutputFile* file : outputsOf(files)) {
    if (file->handle.id >= 0 && file->used > 0) {
      file->fileSystem->writeBytes(file->handle, std::string_view(file->buffer.data(), file->used));
      file->used = 0;
    }
  }
}
