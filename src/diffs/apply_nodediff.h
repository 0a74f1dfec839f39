// SPDX-License-Identifier: MIT
// A nodediff applied to the list it was made from: both read line by line, every line
// whole (the list's copied and deleted lines a stretch at a time, where they need not be
// looked at one by one), the new list written in blocks (CR LF lines, one closing Ctrl-Z)
// while its body's CRC is folded, and kept only when that CRC is the one its header
// carries. Memory is one output buffer and the readers' blocks, whatever the files' sizes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/block_source.h"
#include "host/file_system.h"
#include "records/run_stop.h"
#include "vocabulary/status.h"

// A first line as the match of a diff and a list compares it, in constant memory: equal in
// length, in its first kCurrentLineMax characters and in a 64-bit hash of the whole line.
struct FirstLine {
  std::uint64_t length = 0;
  std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a's offset basis
  std::string start;
  bool operator==(const FirstLine&) const = default;
};

// Takes the next bytes of the line.
void takeFirstLinePiece(FirstLine& line, std::string_view bytes);

// The three files of an application; the caller maps them to its failure locations.
enum class DiffFile { list, diff, result };

struct DiffFileFailure {
  Status failure;
  DiffFile file = DiffFile::diff;
  FileOperation operation = FileOperation::read;
};

struct NodediffOutcome {
  enum class Kind { applied, doesNotApply, fileFailed };
  Kind kind = Kind::doesNotApply;
  // applied: the new header's day number (1 to 366), its body's CRC and first line.
  unsigned dayNumber = 0;
  std::uint16_t crc = 0;
  FirstLine header;
  // doesNotApply: why, in a sysop's words ("C195 beyond the end of NODELIST.198"), and the
  // diff's line where it showed (0 for the result's checks).
  std::string reason;
  std::uint64_t diffLine = 0;
  DiffFileFailure fileFailure;  // fileFailed
  // applyNodediffFiles: where the result was written (its temporary name) when it applied.
  std::string resultPath;
};

// The file that takes a result, asked for once the new header is complete and its day
// number known, so that the result can be made under its own name.
struct ResultFile {
  host::FileHandle handle;  // open for writing, empty
  Status failure;           // the create's failure, when nothing was made
  // Why no result may be made for this day (a name that the run read, a name that is no
  // regular file): the diff does not apply, and this is the reason.
  std::string refusal;
};

// The sources of one application, read from where they stand, and how its result is made;
// `listName` and `diffName` are for the reasons.
struct NodediffFiles {
  host::FileSystem* fileSystem = nullptr;
  host::BlockSource* list = nullptr;
  std::string_view listName;
  host::BlockSource* diff = nullptr;
  std::string_view diffName;
  // Makes the result's file for its day number; what it made is the caller's to close and
  // to name or remove, whatever the outcome.
  std::function<ResultFile(unsigned dayNumber)> createResult;
  std::function<void()> beforeRead;  // called before each block of the list or the diff is read
  // Every line of the list read on its own, as the tests' reference for the stretches of
  // lines that copies and deletions otherwise take at once.
  bool lineByLine = false;
  // The result is synced when it is closed: its bytes are handed to the disk as they are
  // written, so that the sync has only the last of them to wait for.
  bool writeBack = false;
};

// Applies the diff to the list from where their sources stand, writing the result, and
// reads both sources on as far as they must to vouch for what they gave (an archive
// member's check value). Nothing is closed. A failed read or write is a fileFailed
// outcome, also where a member's check fails after the diff was found not to apply; a
// break during a wait throws its RunStop. The new header must end within the result's
// buffer (512 KiB): the result cannot be made before its name is known.
NodediffOutcome applyNodediff(const NodediffFiles& files);

// Opens the list and the diff, creates `resultPath` (neither of them), applies and closes
// all three. An applied result stays where it was written (resultPath of the outcome, its
// temporary name when the file layer gave one) for the caller to name; any other outcome
// removes it.
NodediffOutcome applyNodediffFiles(host::FileSystem& fileSystem, std::string_view listPath,
                                   std::string_view diffPath, std::string_view resultPath,
                                   const std::function<void()>& beforeRead = {},
                                   bool lineByLine = false);

// A file's first line; nothing when it cannot be opened or holds no line.
std::optional<FirstLine> readFirstLine(host::FileSystem& fileSystem, std::string_view path);
// The first line of a source, read from its start (nothing when it holds no line): 0, or
// the failure of its read. The source stays open.
Status readFirstLine(host::BlockSource& source, std::optional<FirstLine>& line);

// Reads the first line of a source from its start only as far as it still equals `wanted`
// (nothing past a line that has gone longer or begun otherwise): `equal` when it is that
// line. 0, or the failure of a read; a break throws its RunStop. The source stays open.
Status readFirstLineAgainst(host::BlockSource& source, const FirstLine& wanted, bool& equal);

// The value of a command line (`A`, `C` or `D` and 1 to 5 digits, then nothing or spaces,
// 1 to 32767), with its letter; nothing for any other line.
struct DiffCommand {
  char letter = 0;
  unsigned count = 0;
};
std::optional<DiffCommand> parseDiffCommand(std::string_view line);

// The day number of a header (the digits just before its last colon, spaces between them
// and the colon skipped, 1 to 366); nothing when there is none.
std::optional<unsigned> headerDayNumber(std::string_view header);
