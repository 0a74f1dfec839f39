// SPDX-License-Identifier: MIT
// A source of bytes in blocks, read forward, as the line reader takes its input: a file of
// a FileSystem (on the host or in memory), or a member of an archive. Where the bytes can
// be read at positions (a regular file), the source says so and offers it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/file_system.h"

namespace host {

struct BlockSource {
  virtual ~BlockSource() = default;

  // Makes the next block visible in `block`, empty at the end of the bytes; it stays valid
  // until the next call on the source.
  virtual Status readBlock(std::string_view& block) = 0;
  // The number of bytes when the source can be read at positions; nothing otherwise (a
  // pipe, a device, an archive member).
  virtual std::optional<std::uint64_t> positionedSize() = 0;
  // Makes the next readBlock start at `offset`; only where positionedSize tells a size.
  virtual Status moveTo(std::uint64_t offset) = 0;
  // The file system's preferCopies for the blocks that follow; nothing where the bytes come
  // another way.
  virtual void preferCopies(bool /*copied*/) {}
  // Reads on as far as the source must to vouch for every byte it gave: for a file, that
  // it did not change while it was read; the rest of an archive member and its check
  // value, and its archive's file unchanged. A failure is a failed read.
  virtual Status readToEnd() = 0;
  // The file of the file system that the bytes come from (an archive's file for its
  // member), which nothing that the run writes may be.
  virtual FileHandle file() const = 0;
  // Ends the reading and closes the file; the source is of no use afterwards.
  virtual Status close() = 0;
};

using OpenSource = std::unique_ptr<BlockSource>;

// Reads the source's blocks to its end, as a source whose bytes are vouched for only at
// their end (an archive member and its check value) does in readToEnd; the first failure.
Status readBlocksToEnd(BlockSource& source);

// Opens the file at `path` for reading as a source; the open's failure otherwise. With
// `regularOnly`, anything but a regular file is refused with 5, without waiting.
Status openFileSource(FileSystem& fileSystem, std::string_view path, OpenSource& source,
                      bool regularOnly = false);

// A source over a file already open for reading, which stays its opener's to close.
OpenSource borrowedFileSource(FileSystem& fileSystem, FileHandle file);

// A source over bytes already read from `file` (which it names, and does not close).
OpenSource bytesSource(std::string bytes, FileHandle file);

}  // namespace host
