// The host's file system: paths in the program's own form (a backslash is a separator),
// plain descriptors, and every host error turned into the DOS failure number that batch
// files test. A failure number of 0 means success.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The failure number of a device fault: an I/O error, or a mapped input that shrank.
constexpr int kDeviceFault = 162;

struct HostFile {
  int descriptor = -1;
};

// The path as the host needs it: every backslash becomes '/'.
std::string hostPath(std::string_view text);

// Opens an existing file for reading; a directory is refused with 5.
int openForReading(std::string_view path, HostFile& file);

// Creates or empties a file for writing. Fails with 5, leaving the file untouched, when
// the name already leads to `mustNotReplace` (the input nodelist) through any link.
int createForWriting(std::string_view path, HostFile mustNotReplace, HostFile& file);

// A file read front to back in blocks. A regular file is mapped a window at a time, which
// spares the copy that reading makes; anything else (a pipe, a device) is read.
struct BlockReader {
  HostFile file;
  bool mapped = false;
  unsigned long long offset = 0;  // of the next block in the file
  unsigned long long size = 0;    // of the file when it was opened
  void* window = nullptr;
  size_t windowSize = 0;
};

constexpr size_t kMappedWindowSize = 1 << 21;

// Prepares reading `file` in blocks.
BlockReader startBlockReader(HostFile file);

// Makes the next block visible at `data` (in `buffer` when the file is read, in the mapping
// otherwise) and gives its size, 0 at the end of the file. The previous block goes away.
int nextBlock(BlockReader& reader, char* buffer, size_t capacity, const char*& data, size_t& size);

// Releases the block that is mapped, if any.
void stopBlockReader(BlockReader& reader);

// Writes all `size` bytes, or fails (101 when the device takes fewer than asked).
int writeBytes(HostFile file, const char* data, size_t size);

// Closes the file; the descriptor is invalid afterwards, whatever the result.
int closeFile(HostFile& file);

// An anonymous file in memory, for tests and fuzzing; descriptor -1 when none can be had.
HostFile createMemoryFile();
// Moves a file's position back to its start.
void rewindFile(HostFile file);

// True when both paths exist and lead to one object of the file system.
bool sameFileSystemObject(std::string_view a, std::string_view b);

// The absolute working directory without a trailing '/' ("/" for the root); "." when the
// host cannot tell it.
std::string currentDirectory();

// The names of a directory's entries in the host's order; empty when it cannot be read.
std::vector<std::string> listDirectory(std::string_view directory);

// The local-time year of an entry's last modification, following links (a dangling link
// gives its own time stamp), clamped to 1980..2107; 1980 when the entry cannot be read.
int modificationYear(std::string_view path);

}  // namespace platform
