// SPDX-License-Identifier: MIT
// The three text files of a run: the input nodelist, read through the line reader, and the
// output nodelist and the comments file, written with CR LF. Every operation is checked; a
// failure throws a RunStop with its number and location. Memory is the two output
// buffers and one held line, whatever the input's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/line_reader.h"
#include "files/pending_file.h"
#include "files/run_files.h"
#include "host/file_system.h"
#include "records/chosen_nodelist.h"
#include "records/run_settings.h"
#include "records/run_stop.h"

constexpr size_t kOutputBufferSize = size_t{512} * 1024;

// Leaves the bytes of a buffer as the allocation gives them: a buffer's pages are then
// touched only as far as it is filled, which a 22 KB extract leaves at a few pages of the
// 512 KiB, instead of being zero-filled whole at the start of every run.
template <typename T>
struct UnfilledAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  UnfilledAllocator() = default;
  template <typename U>
  explicit UnfilledAllocator(const UnfilledAllocator<U>& /*other*/) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Arguments>
  void construct(U* at, Arguments&&... arguments) {
    ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
  }
};

using OutputBuffer = std::vector<char, UnfilledAllocator<char>>;

// An output: a pending file and the buffer its lines are gathered in.
struct OutputFile : PendingFile {
  // Sized when the file is opened; a buffer that has a size before (tests give small
  // ones, for many writes) keeps it.
  OutputBuffer buffer;
  size_t used = 0;
  std::uint64_t written = 0;  // bytes handed to the file so far
  // With --crc: the CRC of the bytes from `crcFrom` on, and where its header's field stands.
  std::optional<std::uint64_t> crcField;
  std::uint64_t crcFrom = 0;
  std::uint16_t crc = 0;
};

struct NodelistFiles {
  LineReader input;  // with its source: the input file, or the member of its archive
  OutputFile output;
  OutputFile comments;
  // The exports, written beside the extract and named with it (--json, --csv, --binkd).
  OutputFile json;
  OutputFile csv;
  OutputFile binkd;
  bool inputOpen = false;
  bool outputOpen = false;
  bool commentsOpen = false;
  bool jsonOpen = false;
  bool csvOpen = false;
  bool binkdOpen = false;
  // Where the JSON file's first line holds the extract's CRC, which --crc knows only once
  // the extract is closed: five blanks until then.
  std::optional<std::uint64_t> jsonCrcAt;
  // The value of the input header's CRC field; none when it has no field.
  std::optional<std::uint32_t> headerCrc;
  // The output's name holds its previous bytes again: the comments file could not take its
  // own name after the output took its (as the log tells it).
  bool outputPutBack = false;
};

// Opens `inputDir` + the nodelist's file (its member, for an archive), then creates
// `outputDir` + its name, with -C the comments file in `commentsDir`, then each export
// that is asked for, at its path as given; each flag is
// set as soon as its file is open, and each file is noted in the run's list. Neither the
// output nor the comments file may be, or lead to, another file of the run (5 at its
// open), and the file read may not be the log, which the run writes: 5 at the log's open
// (0004:0001). `beforeInputRead` is called before each input block is read (a read that
// may wait).
void openNodelistFiles(NodelistFiles& files, const RunSettings& settings,
                       const ChosenNodelist& nodelist, host::FileSystem& fileSystem,
                       RunFiles& runFiles, std::function<void()> beforeInputRead = {});

// Takes an already open file as an output file with a buffer of `bufferSize` bytes.
void startOutput(OutputFile& file, host::FileSystem& fileSystem, host::FileHandle handle,
                 FileRole role, size_t bufferSize = kOutputBufferSize);

// Writes bytes that are already lines with their CR LF.
void writeLines(OutputFile& file, std::string_view lines);

// Writes the text and CR LF.
void writeLine(OutputFile& file, std::string_view text);

// Where a line of at most `most` bytes (its CR LF among them) can be made in place, in what
// is left of the buffer; null when less is left (writeLine takes it then). endLineAt adds
// the CR LF after the line made there, which ends at `end`.
char* lineRoom(OutputFile& file, size_t most);
void endLineAt(OutputFile& file, char* end);

// Reads the header line and copies it whole, whatever its length, to the output (unless
// -1) and the comments file; its CRC field is looked for in the whole line. With
// --check-crc the input's body CRC starts after it; with --crc the output's.
void copyHeaderLine(NodelistFiles& files, const RunSettings& settings);

// Writes what is buffered for the file, puts its own CRC into its header's field (--crc),
// flushes it to the disk when it is to take a name (unless `sync` is off), then closes it.
void closeOutputFile(OutputFile& file);
// Puts a CRC, right-aligned in five characters, at `at` of an open file.
void putCrcAt(OutputFile& file, std::uint64_t at, std::uint16_t crc);

// Reads the input on as far as its source must to vouch for what it gave (an archive
// member to its end, with the archive's check value: a failure is the input's read),
// then closes it.
void closeInputFile(NodelistFiles& files);

// Gives the closed output, the comments file and the exports the names they are written
// for, all or none: a file that took its name keeps the previous one under its temporary name
// until the other took its own, and gets it back (or, where there was none, is removed)
// when the other fails. A failed rename throws the file's close failure (0004), a failed
// copy over a name that may not be replaced its write failure (0003); `holdsNewBytes`
// tells what each name holds then. With `sync` each directory's names are made durable.
void giveOutputsTheirNames(NodelistFiles& files);

// Removes what is still written under a temporary name, so that the names hold what they
// held before the run; nothing is reported.
void removeTemporaryFiles(NodelistFiles& files);

// Hands what is buffered to the files, ignoring failures; used when a break ends the run.
void flushOutputQuietly(NodelistFiles& files);
