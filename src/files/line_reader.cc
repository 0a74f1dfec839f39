// SPDX-License-Identifier: MIT
#include "files/line_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "files/file_failure.h"
#include "kernels/byte_scan.h"
#include "records/run_stop.h"

namespace {

constexpr char kCtrlZ = 0x1A;

// What a line's bytes are searched for: its end, and a Ctrl-Z, which ends the data in the
// same pass.
constexpr std::array<char, 3> kLineEndOrCtrlZ = {'\r', '\n', kCtrlZ};

// The line-end rule: a CR or an LF ends a line, and one LF directly after a CR belongs to
// that end. The ways of reading below that go byte by byte find their line ends through
// these two. Where many bytes are looked at at once, the rule stands again in the form of
// bit masks or byte searches, since a call per byte would undo what those paths are for:
// the searches for kLineEndOrCtrlZ, findLastLineEnd, startsLine, carriageReturnBits and
// stretchBits below (kernels' findAnyByte, findByteAfterLineEnd and matchByte),
// findMissingLineEndByte in body_crc.cc and kernels' foldPairedRun (the body's CRC). The
// reader's and the body CRC's tests hold each of them to the byte-wise reference of the
// rule in the tests' support.
bool endsLine(char byte) { return byte == '\r' || byte == '\n'; }

// True when the end `ending` takes the byte after it along.
bool takesAlong(char ending, char next) { return ending == '\r' && next == '\n'; }

// The first byte in [from, to) that ends a line or the data, or nullptr.
const char* findLineEndOrCtrlZ(const char* from, const char* to) {
  return kernels::findAnyByte(from, to, kLineEndOrCtrlZ);
}

// The last byte in [from, to) that ends a line, or nullptr.
const char* findLastLineEnd(const char* from, const char* to) {
  for (const char* at = to; at != from;) {
    if (endsLine(*--at)) return at;
  }
  return nullptr;
}

// The bits of a 64-byte block that end a line where the block may be copied as it stands:
// a CR. `stops` gets the bits of an LF that does not follow a CR, which ends a line that
// is not written as it stands, and of a Ctrl-Z, which ends the data; a Ctrl-Z right after
// a CR is left to the check that an LF follows each CR taken. `before` is the byte
// before the block.
std::uint64_t carriageReturnBits(const kernels::ByteBlock& block, char before,
                                 std::uint64_t& stops) {
  const std::uint64_t returns = kernels::matchByte(block, '\r');
  const std::uint64_t lineFeedsOrEnds = kernels::matchEitherByte(block, '\n', kCtrlZ);
  stops = lineFeedsOrEnds & ~((returns << 1) | (before == '\r' ? 1 : 0));
  return returns;
}

// True when a line starts at `at`, given that one starts at `first` and that no line end
// before `first` reaches past it.
bool startsLine(const char* data, size_t first, size_t at) {
  if (at == first) return true;
  const char before = data[at - 1];
  return endsLine(before) && !takesAlong(before, data[at]);
}

[[noreturn]] void failRead(const Status& failure) {
  failFileOperation(failure, FileRole::input, FileOperation::read);
}

bool viewsBlock(const LineReader& reader, std::string_view line) {
  return !line.empty() && reader.data != nullptr && line.data() >= reader.data &&
         line.data() < reader.data + reader.end;
}

void checkForCtrlZ(LineReader& reader, size_t offset);

// A Ctrl-Z stands at `offset`: the data ends there.
void endDataAt(LineReader& reader, size_t offset) {
  reader.end = offset;
  reader.checkedEnd = offset;
  reader.dataEnded = true;
}

// The bytes [from, to) have been looked at and hold no Ctrl-Z; they extend what is known
// only where they join it.
void markChecked(LineReader& reader, size_t from, size_t to) {
  if (reader.checkedEnd >= from) reader.checkedEnd = std::max(reader.checkedEnd, to);
}

// The block, whose every byte has been read, goes into the body's CRC up to the end of
// its data: a piece at a time, each looked at for a Ctrl-Z and summed while it is still
// in the cache.
void sumBlock(LineReader& reader) {
  for (size_t from = reader.bodyFrom; from < reader.end;) {
    checkForCtrlZ(reader, std::min(reader.end, from + kBodyCrcPiece) - 1);
    const size_t to = std::min(reader.checkedEnd, reader.end);
    if (to <= from) break;
    updateBodyCrc(reader.body, std::string_view(reader.data + from, to - from));
    from = to;
  }
  reader.bodyFrom = 0;
}

// Reads the next block; false when no byte is left before the end of the data.
bool refill(LineReader& reader) {
  if (viewsBlock(reader, reader.currentLine)) {
    reader.heldLine.assign(reader.currentLine);
    reader.currentLine = reader.heldLine;
  }
  if (reader.sumsBody) sumBlock(reader);
  reader.position = 0;
  reader.end = 0;
  if (reader.dataEnded) return false;
  if (reader.beforeRead) reader.beforeRead();
  std::string_view block;
  if (const Status failure = reader.source->readBlock(block)) failRead(failure);
  if (block.empty()) reader.dataEnded = true;
  reader.data = block.data();
  reader.end = block.size();
  reader.checkedEnd = 0;
  return !block.empty();
}

// A Ctrl-Z ends the data wherever it stands. The searches for line ends and keys look for
// it in the same pass; this checks what none of them has looked at, through `offset`.
void checkForCtrlZ(LineReader& reader, size_t offset) {
  if (reader.checkedEnd > offset || reader.checkedEnd >= reader.end) return;
  const size_t to = std::min(reader.end, offset + 1);
  const char* from = reader.data + reader.checkedEnd;
  if (const void* mark = std::memchr(from, kCtrlZ, to - reader.checkedEnd)) {
    endDataAt(reader, static_cast<size_t>(static_cast<const char*>(mark) - reader.data));
    return;
  }
  reader.checkedEnd = to;
}

bool hasByte(LineReader& reader) {
  if (reader.position >= reader.end && !refill(reader)) return false;
  if (reader.position == reader.checkedEnd) {
    if (reader.data[reader.position] == kCtrlZ) {
      endDataAt(reader, reader.position);
    } else {
      ++reader.checkedEnd;
    }
  } else if (reader.position > reader.checkedEnd) {
    checkForCtrlZ(reader, reader.position);
  }
  return reader.position < reader.end;
}

// The line runs past the end of the block: it is gathered in heldLine, block by block.
void readLineAcrossBlocks(LineReader& reader) {
  std::string& line = reader.heldLine;
  line.clear();
  reader.currentLine = {};
  while (hasByte(reader)) {
    const char* start = reader.data + reader.position;
    const char* ending = findLineEndOrCtrlZ(start, reader.data + reader.end);
    if (ending != nullptr && *ending == kCtrlZ) {
      endDataAt(reader, static_cast<size_t>(ending - reader.data));
      ending = nullptr;
    }
    markChecked(reader, reader.position,
                ending != nullptr ? static_cast<size_t>(ending - reader.data) + 1 : reader.end);
    const size_t length = static_cast<size_t>((ending ? ending : reader.data + reader.end) - start);
    if (line.size() < kCurrentLineMax) {
      line.append(start, std::min(length, kCurrentLineMax - line.size()));
    }
    reader.position += length;
    if (ending != nullptr) {
      const char endByte = *ending;  // the next block may take the place of this one
      ++reader.position;
      if (hasByte(reader) && takesAlong(endByte, reader.data[reader.position])) ++reader.position;
      break;
    }
  }
  reader.currentLine = line;
}

}  // namespace

void startLineReader(LineReader& reader, host::OpenSource source,
                     std::function<void()> beforeRead) {
  reader.source = std::move(source);
  reader.beforeRead = std::move(beforeRead);
  reader.data = nullptr;
  reader.position = 0;
  reader.end = 0;
  reader.checkedEnd = 0;
  reader.dataEnded = false;
  reader.currentLine = {};
  reader.heldLine.reserve(kCurrentLineMax);
  reader.sumsBody = false;
  reader.bodyFrom = 0;
  reader.body = {};
}

void readNextLine(LineReader& reader) {
  // Nearly every line, its end and the byte after it lie within the block: no copy is made.
  if (reader.position < reader.end) {
    const char* start = reader.data + reader.position;
    const char* blockEnd = reader.data + reader.end;
    const char* ending = findLineEndOrCtrlZ(start, blockEnd);
    if (ending != nullptr && *ending != kCtrlZ && ending + 1 < blockEnd) {
      const size_t afterEnd = static_cast<size_t>(ending + 1 - reader.data);
      const size_t length = static_cast<size_t>(ending - start);
      reader.currentLine = std::string_view(start, std::min(length, kCurrentLineMax));
      // The LF taken along is no Ctrl-Z; the byte after the line's end is looked at by
      // whatever reads on.
      const size_t next = afterEnd + (takesAlong(*ending, reader.data[afterEnd]) ? 1 : 0);
      markChecked(reader, reader.position, next);
      reader.position = next;
      return;
    }
  }
  readLineAcrossBlocks(reader);
}

bool atEndOfInput(LineReader& reader) { return !hasByte(reader); }

namespace {

struct RunProgress {
  size_t next;       // the start of the line to take next
  size_t lastStart;  // of the last line taken
  int kind;          // of the line at `next`: kNodeLine, a kind's index or kNotTaken
  NodeRun taken;     // the lines taken so far, counted
};

constexpr int kNodeLine = -1;
constexpr int kNotTaken = -2;

// Which line a run may take at `at`: a node line, one of the kinds asked, or none. A node
// line is told by its first byte alone; the kinds are looked at only where that is not a
// comma.
int runKindAt(const LineReader& reader, size_t at, const RunKinds& kinds) {
  if (at >= reader.end) return kNotTaken;
  const char* line = reader.data + at;
  if (*line == ',') return kNodeLine;
  for (size_t i = 0; i < kinds.count; ++i) {
    const std::string_view start = kinds.starts[i];
    if (*line == start[0] && at + start.size() <= reader.end &&
        std::memcmp(line, start.data(), start.size()) == 0) {
      return static_cast<int>(i);
    }
  }
  return kNotTaken;
}

// Counts the line at `run.next`, which ends before `next`, and moves on to the next one.
void takeLine(const LineReader& reader, RunProgress& run, size_t next, const RunKinds& kinds) {
  ++run.taken.lines;
  if (run.kind == kNodeLine) {
    ++run.taken.nodes;
  } else {
    ++run.taken.ofKind[run.kind];
  }
  run.lastStart = run.next;
  run.next = next;
  run.kind = runKindAt(reader, next, kinds);
}

// A node line written as it stands must end with CR LF, the output's own line end.
bool endsWithReturnAndLineFeed(const char* data, size_t ending) {
  return data[ending] == '\r' && data[ending + 1] == '\n';
}

// Takes node lines 64 bytes at a time, finding every line end and Ctrl-Z of a block at
// once; stops where the line-by-line test below must decide, and leaves the rest to it.
void takeNodeLinesByBlocks(LineReader& reader, RunProgress& run, const RunKinds& kinds) {
  const char* data = reader.data;
  const size_t scanStart = run.next;
  size_t base = run.next;
  while (base + kernels::kByteBlockSize <= reader.end) {
    const kernels::ByteBlock block = kernels::loadByteBlock(data + base);
    std::uint64_t stops = 0;
    std::uint64_t ends = carriageReturnBits(block, base > 0 ? data[base - 1] : '\0', stops);
    // A Ctrl-Z cuts the line it stands in, and a bare LF ends one that cannot be copied as
    // it stands: only the ends before the first of them are taken here.
    if (stops != 0) ends &= (stops & -stops) - 1;
    for (; ends != 0; ends &= ends - 1) {
      const size_t ending = base + static_cast<size_t>(std::countr_zero(ends));
      const size_t next = ending + 2;
      if (ending - run.next > kCurrentLineMax || next > reader.end ||
          !endsWithReturnAndLineFeed(data, ending)) {
        break;
      }
      takeLine(reader, run, next, kinds);
      if (run.kind == kNotTaken) break;
    }
    if (ends != 0 || stops != 0) break;
    base += kernels::kByteBlockSize;
    if (base > run.next + kCurrentLineMax) break;
  }
  // The blocks passed whole hold no Ctrl-Z, nor do the lines taken.
  markChecked(reader, scanStart, std::max(base, run.next));
}

}  // namespace

NodeRun readNodeRun(LineReader& reader, const RunKinds& kinds) {
  const size_t first = reader.position;
  RunProgress run{first, first, runKindAt(reader, first, kinds), {}};
  if (run.kind == kNotTaken) return {};
  takeNodeLinesByBlocks(reader, run, kinds);
  while (run.kind != kNotTaken) {
    const size_t at = run.next;
    const char* from = reader.data + at;
    const char* ending =
        findLineEndOrCtrlZ(from, from + std::min(reader.end - at, kCurrentLineMax + 1));
    if (ending == nullptr || *ending != '\r') break;
    const size_t afterEnd = static_cast<size_t>(ending - reader.data) + 1;
    if (afterEnd >= reader.end || reader.data[afterEnd] != '\n') break;
    markChecked(reader, at, afterEnd + 1);
    takeLine(reader, run, afterEnd + 1, kinds);
  }
  if (run.taken.lines == 0) return {};
  const size_t at = run.next;
  reader.currentLine = std::string_view(reader.data + run.lastStart, at - 2 - run.lastStart);
  reader.position = at;
  run.taken.bytes = std::string_view(reader.data + first, at - first);
  return run.taken;
}

namespace {

constexpr size_t kNoLine = ~size_t{0};

// True when the line at `at` starts with one of the prefixes, or stands too near the
// block's end to tell without the next block.
bool mayStartWithAny(const LineReader& reader, size_t at, Prefixes prefixes) {
  const char* data = reader.data;
  for (const std::string_view prefix : prefixes) {
    if (data[at] != prefix[0]) continue;
    if (at + prefix.size() > reader.end ||
        std::memcmp(data + at + 1, prefix.data() + 1, prefix.size() - 1) == 0) {
      return true;
    }
  }
  return false;
}

// The first line start from `first` on that may start with one of the prefixes, or
// kNoLine. One pass, 64 bytes a step, looks for the prefixes' first letters where a line
// starts and for a Ctrl-Z, at which the data ends.
template <size_t N>
size_t findKeyLine(LineReader& reader, size_t first, Prefixes prefixes,
                   const std::array<char, N>& letters) {
  const char* data = reader.data;
  for (size_t from = first; from < reader.end;) {
    const bool lineEndBefore = from == first || endsLine(data[from - 1]);
    const char* hit = kernels::findByteAfterLineEnd(data + from, data + reader.end, letters, kCtrlZ,
                                                    lineEndBefore);
    if (hit == nullptr) break;
    const size_t at = static_cast<size_t>(hit - data);
    if (*hit == kCtrlZ) {
      endDataAt(reader, at);
      return kNoLine;
    }
    if (startsLine(data, first, at) && mayStartWithAny(reader, at, prefixes)) {
      markChecked(reader, first, at);
      return at;
    }
    from = at + 1;
  }
  markChecked(reader, first, reader.end);
  return kNoLine;
}

// The same, with as few bytes to look for as the prefixes' first letters allow.
size_t findKeyLine(LineReader& reader, size_t first, Prefixes prefixes) {
  std::array<char, 4> letters = {prefixes[0][0], prefixes[0][0], prefixes[0][0], prefixes[0][0]};
  size_t count = 1;
  for (const std::string_view prefix : prefixes) {
    if (std::find(letters.begin(), letters.begin() + static_cast<std::ptrdiff_t>(count),
                  prefix[0]) == letters.begin() + static_cast<std::ptrdiff_t>(count)) {
      letters[count++] = prefix[0];
    }
  }
  if (count == 1) return findKeyLine(reader, first, prefixes, std::array{letters[0]});
  if (count == 2) return findKeyLine(reader, first, prefixes, std::array{letters[0], letters[1]});
  return findKeyLine(reader, first, prefixes, letters);
}

// Moves the read position over the lines of the block that start with none of the
// prefixes: to the first line start where one stands, or else to the block's last line
// start, from which the line that may cross into the next block is read as usual.
void skipLinesWithout(LineReader& reader, Prefixes prefixes) {
  const size_t first = reader.position;
  if (first >= reader.end) return;
  for (const std::string_view prefix : prefixes) {
    if (prefix.empty()) return;
  }
  const size_t found = findKeyLine(reader, first, prefixes);
  if (found != kNoLine) {
    reader.position = found;
    return;
  }
  const char* data = reader.data;
  const char* lastEnd = findLastLineEnd(data + first, data + reader.end);
  // Whether an LF follows a CR that is the block's last byte is the next block's to tell:
  // the line that it ends is read as usual.
  if (lastEnd != nullptr && lastEnd + 1 == data + reader.end && *lastEnd == '\r') {
    lastEnd = findLastLineEnd(data + first, lastEnd);
  }
  if (lastEnd == nullptr) return;
  size_t lastStart = static_cast<size_t>(lastEnd - data) + 1;
  if (lastStart < reader.end && takesAlong(*lastEnd, data[lastStart])) ++lastStart;
  reader.position = lastStart;
}

bool startsWithAny(std::string_view line, Prefixes prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [line](std::string_view prefix) { return line.starts_with(prefix); });
}

}  // namespace

// A search stays on the mapped windows: measured by turns on generated and real lines,
// copying the blocks it passes over cost more than mapping them.
bool readUntilLineStartsWith(LineReader& reader, std::string_view prefix, Prefixes bounds) {
  std::string_view searched[4] = {prefix};
  assert(bounds.size() < std::size(searched));
  std::copy(bounds.begin(), bounds.end(), searched + 1);
  const Prefixes all(searched, bounds.size() + 1);
  while (!atEndOfInput(reader)) {
    skipLinesWithout(reader, all);
    readNextLine(reader);
    if (reader.currentLine.starts_with(prefix)) return true;
    if (startsWithAny(reader.currentLine, bounds)) return false;
  }
  return false;
}

void startBodyCrc(LineReader& reader) {
  reader.sumsBody = true;
  reader.bodyFrom = reader.position;
  reader.body = {};
}

std::uint16_t readBodyCrcToEnd(LineReader& reader) {
  reader.source->preferCopies(true);
  reader.currentLine = {};
  do {
    reader.position = reader.end;
  } while (refill(reader));
  return finishBodyCrc(reader.body);
}

void stopLineReader(LineReader& reader) {
  reader.currentLine = {};
  reader.data = nullptr;
  reader.position = 0;
  reader.end = 0;
}

LinePiece readLinePiece(LineReader& reader) {
  reader.currentLine = {};
  if (!hasByte(reader)) return {{}, true};
  const char* start = reader.data + reader.position;
  const char* ending = findLineEndOrCtrlZ(start, reader.data + reader.end);
  if (ending != nullptr && *ending == kCtrlZ) {
    endDataAt(reader, static_cast<size_t>(ending - reader.data));
    ending = nullptr;
  }
  if (ending == nullptr) {
    markChecked(reader, reader.position, reader.end);
    reader.position = reader.end;
    return {std::string_view(start, static_cast<size_t>(reader.data + reader.end - start)), false};
  }
  const std::string_view bytes(start, static_cast<size_t>(ending - start));
  size_t after = static_cast<size_t>(ending - reader.data) + 1;
  markChecked(reader, reader.position, after);
  if (after >= reader.end && !reader.dataEnded && *ending == '\r') {
    // Whether an LF follows the CR is the next block's to tell, and reading it ends this
    // block: the CR is read again, as the next piece, once these bytes are no longer needed.
    if (!bytes.empty()) {
      reader.position = after - 1;
      return {bytes, false};
    }
    reader.position = after;
    if (hasByte(reader) && reader.data[reader.position] == '\n') ++reader.position;
    return {{}, true};
  }
  if (after < reader.end && takesAlong(*ending, reader.data[after])) ++after;
  reader.position = after;
  return {bytes, true};
}

void readLineInPieces(LineReader& reader, const std::function<void(std::string_view)>& take) {
  // The pieces leave currentLine empty, so no block read moves anything into heldLine.
  std::string& kept = reader.heldLine;
  kept.clear();
  if (!atEndOfInput(reader)) {
    for (LinePiece piece{}; !piece.endsLine;) {
      piece = readLinePiece(reader);
      if (kept.size() < kCurrentLineMax) {
        kept.append(piece.bytes.substr(0, kCurrentLineMax - kept.size()));
      }
      take(piece.bytes);
    }
  }
  reader.currentLine = kept;
}

std::string readFirstLineStart(host::OpenSource source, size_t most) {
  LineReader reader;
  startLineReader(reader, std::move(source));
  std::string line;
  if (!atEndOfInput(reader)) {
    for (LinePiece piece{}; !piece.endsLine && line.size() < most;) {
      piece = readLinePiece(reader);
      line.append(piece.bytes.substr(0, most - line.size()));
    }
  }
  stopLineReader(reader);
  (void)reader.source->close();
  return line;
}

namespace {

// The line ends of a 64-byte piece of a stretch, as bits: `ends` the bytes that end a line
// taken, `stops` those before which the stretch must stop, `pairs` the CRs that take the LF
// after them along.
struct StretchBits {
  std::uint64_t ends = 0;
  std::uint64_t stops = 0;
  std::uint64_t pairs = 0;
};

// The byte after a piece as stretchBits reads it: none where the block ends within or right
// after the piece, and a CR at its end may still take an LF along. (A plain pair, not an
// optional: GCC's -O2 takes an optional's unset byte for one that may be read.)
struct ByteAfter {
  bool known = false;
  char byte = 0;
};

// `returnBefore`: the byte before the piece is a CR; `after`: the byte after it, where the
// piece is `size` bytes, the rest zeros.
StretchBits stretchBits(const kernels::ByteBlock& block, size_t size, bool returnBefore,
                        ByteAfter after, bool asWritten) {
  const std::uint64_t returns = kernels::matchByte(block, '\r');
  const std::uint64_t feeds = kernels::matchByte(block, '\n');
  const std::uint64_t ctrlZs = kernels::matchByte(block, kCtrlZ);
  const std::uint64_t bareFeeds = feeds & ~((returns << 1) | (returnBefore ? 1 : 0));
  const std::uint64_t lastBit = std::uint64_t{1} << (size - 1);
  const std::uint64_t unknownAfter = after.known ? 0 : lastBit;
  const std::uint64_t feedAfter = (feeds >> 1) | (after.known && after.byte == '\n' ? lastBit : 0);
  StretchBits bits;
  bits.pairs = returns & feedAfter;
  if (asWritten) {
    bits.ends = bits.pairs;
    bits.stops = bareFeeds | ctrlZs | (returns & ~feedAfter);
  } else {
    bits.ends = returns | bareFeeds;
    bits.stops = ctrlZs | (returns & unknownAfter);
  }
  return bits;
}

}  // namespace

LineStretch readLineStretch(LineReader& reader, std::uint64_t most, bool asWritten) {
  reader.currentLine = {};
  const char* data = reader.data;
  const size_t first = reader.position;
  size_t next = first;  // the start of the line after the last one taken
  std::uint64_t lines = 0;
  bool returnBefore = false;  // a line starts at `first`: no LF there is taken along
  // The piece that the block ends in is looked at from a copy, zeros after its bytes.
  std::array<char, kernels::kByteBlockSize> last;
  for (size_t base = first; base < reader.end && lines < most; base += kernels::kByteBlockSize) {
    const size_t size = std::min<size_t>(kernels::kByteBlockSize, reader.end - base);
    const bool whole = base + kernels::kByteBlockSize < reader.end;
    if (!whole) {
      last.fill(0);
      std::memcpy(last.data(), data + base, size);
    }
    const kernels::ByteBlock block = kernels::loadByteBlock(whole ? data + base : last.data());
    const ByteAfter after =
        whole ? ByteAfter{true, data[base + kernels::kByteBlockSize]} : ByteAfter{};
    StretchBits bits = stretchBits(block, size, returnBefore, after, asWritten);
    if (bits.stops != 0) bits.ends &= (bits.stops & -bits.stops) - 1;
    const unsigned count = kernels::countBits(bits.ends);
    if (lines + count >= most) {
      // The last line asked for ends in this piece.
      std::uint64_t ends = bits.ends;
      for (; lines + 1 < most; ++lines) ends &= ends - 1;
      const auto at = static_cast<unsigned>(std::countr_zero(ends));
      next = base + at + 1 + ((bits.pairs >> at) & 1);
      ++lines;
      break;
    }
    if (bits.ends != 0) {
      const auto at = static_cast<unsigned>(63 - std::countl_zero(bits.ends));
      next = base + at + 1 + ((bits.pairs >> at) & 1);
      lines += count;
    }
    if (bits.stops != 0 || !whole) break;
    returnBefore = data[base + kernels::kByteBlockSize - 1] == '\r';
  }
  // The lines taken hold no Ctrl-Z.
  markChecked(reader, first, next);
  reader.position = next;
  return {std::string_view(data + first, next - first), lines};
}
