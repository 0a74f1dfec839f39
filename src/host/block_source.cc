// SPDX-License-Identifier: MIT
#include "host/block_source.h"

namespace host {

namespace {

// A file open for reading: each call is the file system's own.
struct FileSource final : BlockSource {
  FileSystem& fileSystem;
  FileHandle handle;
  bool owned = true;  // closed with the source; a borrowed file stays its opener's

  FileSource(FileSystem& files, FileHandle opened) : fileSystem(files), handle(opened) {}
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  // A source dropped without close (a run that ended with a failure) still closes its file.
  ~FileSource() override {
    if (owned && handle.id >= 0) fileSystem.closeFile(handle);
  }

  Status readBlock(std::string_view& block) override { return fileSystem.readBlock(handle, block); }
  std::optional<std::uint64_t> positionedSize() override {
    return fileSystem.positionedSize(handle);
  }
  Status moveTo(std::uint64_t offset) override {
    return fileSystem.moveReadPosition(handle, offset);
  }
  void preferCopies(bool copied) override { fileSystem.preferCopies(handle, copied); }
  // The file itself vouches for its bytes when it has not changed since it was opened.
  Status readToEnd() override { return fileSystem.checkUnchanged(handle); }
  FileHandle file() const override { return handle; }
  Status close() override { return owned ? fileSystem.closeFile(handle) : 0; }
};

}  // namespace

Status readBlocksToEnd(BlockSource& source) {
  std::string_view block;
  do {
    if (Status failure = source.readBlock(block)) return failure;
  } while (!block.empty());
  return 0;
}

Status openFileSource(FileSystem& fileSystem, std::string_view path, OpenSource& source,
                      bool regularOnly) {
  FileHandle handle;
  Status failure = regularOnly ? fileSystem.openRegularForReading(path, handle)
                               : fileSystem.openForReading(path, handle);
  if (failure) return failure;
  source = std::make_unique<FileSource>(fileSystem, handle);
  return 0;
}

OpenSource borrowedFileSource(FileSystem& fileSystem, FileHandle file) {
  auto source = std::make_unique<FileSource>(fileSystem, file);
  source->owned = false;
  return source;
}

namespace {

struct BytesSource final : BlockSource {
  std::string bytes;
  FileHandle from;
  bool given = false;

  BytesSource(std::string read, FileHandle file) : bytes(std::move(read)), from(file) {}
  Status readBlock(std::string_view& block) override {
    block = given ? std::string_view() : std::string_view(bytes);
    given = true;
    return 0;
  }
  std::optional<std::uint64_t> positionedSize() override { return std::nullopt; }
  Status moveTo(std::uint64_t) override { return kAccessDenied; }
  Status readToEnd() override { return 0; }
  FileHandle file() const override { return from; }
  Status close() override { return 0; }
};

}  // namespace

OpenSource bytesSource(std::string bytes, FileHandle file) {
  return std::make_unique<BytesSource>(std::move(bytes), file);
}

}  // namespace host
