// The three text files of a run: the input nodelist read line by line (only CR ends a
// line, Ctrl-Z or the physical end ends the data), the output nodelist and the comments
// file written with CR LF. Every operation is checked; a failure ends the run with its
// report. Memory is the three buffers and CurrentLine, whatever the input's size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

struct RunState;

// CurrentLine keeps this much of a line; the rest is read and discarded.
constexpr size_t kCurrentLineMax = 4096;
constexpr size_t kInputBufferSize = 256 * 1024;  // for inputs that cannot be mapped
constexpr size_t kOutputBufferSize = 512 * 1024;

// Where a failed file operation happened, as the error report shows it.
enum class FileId : unsigned { input = 1, output = 2, comments = 3 };
enum class FileOperation : unsigned { open = 1, read = 2, write = 3, close = 4 };

struct InputFile {
  platform::HostFile handle;
  platform::BlockReader reader;
  std::vector<char> buffer;
  const char* data = nullptr;  // the current block: in `buffer`, or mapped
  size_t position = 0;
  size_t end = 0;
  size_t checkedEnd = 0;   // the block holds no Ctrl-Z before this offset
  bool dataEnded = false;  // the physical end or a Ctrl-Z lies within what was read
  // CurrentLine views the block; a line that straddles two blocks, or one whose block is
  // about to be read over, is held here instead.
  std::string heldLine;
};

struct OutputFile {
  platform::HostFile handle;
  FileId id = FileId::output;
  std::vector<char> buffer;
  size_t used = 0;
};

struct NodelistFiles {
  InputFile input;
  OutputFile output;
  OutputFile comments;
  bool inputOpen = false;
  bool outputOpen = false;
  bool commentsOpen = false;
};

// Opens the input, then creates the output and, with -C, the comments file; each flag is
// set as soon as its file is open.
void openNodelistFiles(RunState& state);

// Takes an already open host file as the input, or as an output file.
void startInput(InputFile& file, platform::HostFile handle);
void startOutput(OutputFile& file, platform::HostFile handle, FileId id);

// Replaces CurrentLine with the next line; at the end of the data it yields an empty line.
// CurrentLine stays valid until the next readNextLine.
void readNextLine(RunState& state);

// Reads lines until CurrentLine starts with `prefix`, exactly as testing every line would;
// false when the input ends first (CurrentLine then holds no line of interest).
bool readUntilLineStartsWith(RunState& state, std::string_view prefix);

// The node lines (beginning ",") that follow, each complete in the block with CR LF and
// within kCurrentLineMax: their bytes are the lines as writeLine would write them.
struct NodeRun {
  std::string_view bytes;
  unsigned lines = 0;
};

// Reads the node lines that follow as one run; CurrentLine becomes the last of them.
NodeRun readNodeRun(RunState& state);

// True when no unread byte is left or the next one is Ctrl-Z. Consumes nothing.
bool atEndOfInput(RunState& state);

// Writes bytes that are already lines with their CR LF.
void writeLines(RunState& state, OutputFile& file, std::string_view lines);

// Writes the text and CR LF.
void writeLine(RunState& state, OutputFile& file, std::string_view text);

// Reads the header line and copies it to the output (unless -1) and the comments file.
void copyHeaderLine(RunState& state);

// Writes what is buffered for the file, then closes it.
void closeOutputFile(RunState& state, OutputFile& file);
void closeInputFile(RunState& state);

// Hands what is buffered to the host, ignoring failures; used when a break ends the run.
void flushOutputQuietly(NodelistFiles& files);
