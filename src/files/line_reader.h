// SPDX-License-Identifier: MIT
// The input nodelist read line by line, in one forward pass over the blocks that the file
// layer hands out. A CR or an LF ends a line, and a CR takes one LF directly after it
// along; a Ctrl-Z or the physical end ends the data; a line keeps its first kCurrentLineMax
// characters and the rest is read and discarded. Memory is one held line, whatever the input's
// size. A failed read throws the RunStop of the input's read (0001:0002).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "files/body_crc.h"
#include "host/block_source.h"

// CurrentLine keeps this much of a line; the rest is read and discarded.
constexpr size_t kCurrentLineMax = 4096;

struct LineReader {
  host::OpenSource source;  // the input's bytes: a file, or an archive's member
  // Called before a block is read, since a read may wait (a pipe) and whoever shows the
  // run must not wait with it; may be empty.
  std::function<void()> beforeRead;
  const char* data = nullptr;  // the current block
  size_t position = 0;
  size_t end = 0;
  size_t checkedEnd = 0;   // the block holds no Ctrl-Z before this offset
  bool dataEnded = false;  // the physical end or a Ctrl-Z lies within what was read
  // CurrentLine: the line read last. It views the block; a line that straddles two blocks,
  // or whose block is about to be read over, is copied once into heldLine instead.
  std::string_view currentLine;
  std::string heldLine;
  // With a body CRC, every block is taken into `body` from `bodyFrom` on before the next
  // one is read.
  bool sumsBody = false;
  size_t bodyFrom = 0;
  BodyCrc body;
};

// Starts reading a source from its start; the reader owns it from now on.
void startLineReader(LineReader& reader, host::OpenSource source,
                     std::function<void()> beforeRead = {});

// Replaces currentLine with the next line; at the end of the data it yields an empty line.
// A line stays valid until the next readNextLine, readUntilLineStartsWith, readNodeRun or
// stopLineReader; atEndOfInput keeps it valid.
void readNextLine(LineReader& reader);

// True when no unread byte is left or the next one is Ctrl-Z. Consumes nothing.
bool atEndOfInput(LineReader& reader);

using Prefixes = std::span<const std::string_view>;

// Reads lines until currentLine starts with `prefix`, exactly as testing every line would;
// false when the input ends first (currentLine then holds no line of interest) or when a
// line starts with one of the `bounds` (at most three) first (currentLine holds it).
bool readUntilLineStartsWith(LineReader& reader, std::string_view prefix, Prefixes bounds = {});

// The kinds of line, besides node lines (beginning ","), that a run may take: each by the
// text its lines begin with. None begins with a comma, nor with another's text.
constexpr size_t kRunKindsMax = 4;
struct RunKinds {
  std::string_view starts[kRunKindsMax];
  size_t count = 0;
};

// The node lines and lines of the kinds asked that follow, each complete in the block with
// CR LF and within kCurrentLineMax: their bytes are the lines as they would be written.
struct NodeRun {
  std::string_view bytes;
  unsigned lines = 0;
  unsigned nodes = 0;                  // of them, node lines
  unsigned ofKind[kRunKindsMax] = {};  // and lines of each kind asked
};

// Reads the lines that follow as one run; currentLine becomes the last of them. The bytes
// stay valid until the next call on the reader.
NodeRun readNodeRun(LineReader& reader, const RunKinds& kinds = {});

// Starts the body's CRC at the read position: the header line has been read.
void startBodyCrc(LineReader& reader);

// Reads on to the end of the data and returns the body's CRC; the current line and the
// read position are of no use afterwards.
std::uint16_t readBodyCrcToEnd(LineReader& reader);

// Forgets the current line and the block; the source stays open.
void stopLineReader(LineReader& reader);

// Lines taken whole, whatever their length (a nodediff's copies): a line comes in pieces,
// each up to its line end or as far as the block holds it, the line end not included.
struct LinePiece {
  std::string_view bytes;
  bool endsLine = false;  // the line ends after these bytes
};

// The next piece of the line being read. A line's first piece is read only where
// atEndOfInput is false; at the end of the data the piece is empty and ends the line. The
// bytes stay valid until the next call on the reader; currentLine is left empty.
LinePiece readLinePiece(LineReader& reader);

// Reads the next line whole, whatever its length, handing its pieces to `take` as they
// come (the line end not included); currentLine then holds its first kCurrentLineMax
// characters, as readNextLine leaves it. Memory stays one held line.
void readLineInPieces(LineReader& reader, const std::function<void(std::string_view)>& take);

// The start of a source's first line, read as readLinePiece reads: at most `most` bytes
// of it, and nothing read beyond them or the line's end. The reading is closed; a failed
// read throws as readNextLine does.
std::string readFirstLineStart(host::OpenSource source, size_t most);

// Whole lines taken many at a time, as a nodediff copies or skips them.
struct LineStretch {
  std::string_view bytes;  // the lines with their line ends, as they stand in the input
  std::uint64_t lines = 0;
};

// Up to `most` of the lines that follow, found 64 bytes at a time: each with its whole
// line end in the block and before any Ctrl-Z; with `asWritten`, only lines that end with
// CR LF, as the output's lines do. It stops before the first line that does not qualify,
// which readLinePiece reads, and reads no block: where it takes nothing, the line-by-line
// reading goes on. The bytes stay valid until the next call on the reader; currentLine is
// left empty.
LineStretch readLineStretch(LineReader& reader, std::uint64_t most, bool asWritten);
