// SPDX-License-Identifier: MIT
#include "extract/line_reader.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "kernels/byte_scan.h"
#include "records/run_stop.h"

namespace {

constexpr char kCtrlZ = 0x1A;

// The line-end rule: a CR or an LF ends a line, and one LF directly after a CR belongs to
// that end. The ways of reading below that go byte by byte find their line ends through
// these two. Where many bytes are looked at at once, the rule stands again in the form of
// bit masks or byte searches, since a call per byte would undo what those paths are for:
// findLineEnd and carriageReturnBits below (kernels' findEitherByte and matchByte),
// findMissingLineEndByte in body_crc.cc and kernels' foldPairedRun (the body's CRC). The
// reader's and the body CRC's tests hold each of them to the byte-wise reference of the
// rule in the tests' support.
bool endsLine(char byte) { return byte == '\r' || byte == '\n'; }

// True when the end `ending` takes the byte after it along.
bool takesAlong(char ending, char next) { return ending == '\r' && next == '\n'; }

// The first byte in [from, to) that ends a line, or nullptr.
const char* findLineEnd(const char* from, const char* to) {
  return kernels::findEitherByte(from, to, '\r', '\n');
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

[[noreturn]] void failRead(int failure) {
  failFileOperation(failure, FileRole::input, FileOperation::read);
}

bool viewsBlock(const LineReader& reader, std::string_view line) {
  return !line.empty() && reader.data != nullptr && line.data() >= reader.data &&
         line.data() < reader.data + reader.end;
}

void checkForCtrlZ(LineReader& reader, size_t offset);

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
  const int failure = reader.source->readBlock(block);
  if (failure != 0) failRead(failure);
  if (block.empty()) reader.dataEnded = true;
  reader.data = block.data();
  reader.end = block.size();
  reader.checkedEnd = 0;
  return !block.empty();
}

// A Ctrl-Z ends the data wherever it stands. The block is searched for it a chunk at a
// time just ahead of the reading, while the bytes are still in the cache for the line
// search that follows; checks at least through `offset`.
void checkForCtrlZ(LineReader& reader, size_t offset) {
  constexpr size_t kChunk = size_t{64} * 1024;
  while (reader.checkedEnd <= offset && reader.checkedEnd < reader.end) {
    const size_t chunkEnd = std::min(reader.end, reader.checkedEnd + kChunk);
    const char* from = reader.data + reader.checkedEnd;
    if (const void* mark = std::memchr(from, kCtrlZ, chunkEnd - reader.checkedEnd)) {
      reader.end = static_cast<size_t>(static_cast<const char*>(mark) - reader.data);
      reader.checkedEnd = reader.end;
      reader.dataEnded = true;
      return;
    }
    reader.checkedEnd = chunkEnd;
  }
}

bool hasByte(LineReader& reader) {
  if (reader.position >= reader.end && !refill(reader)) return false;
  if (reader.position >= reader.checkedEnd) checkForCtrlZ(reader, reader.position);
  return reader.position < reader.end;
}

// The line runs past the end of the block: it is gathered in heldLine, block by block.
void readLineAcrossBlocks(LineReader& reader) {
  std::string& line = reader.heldLine;
  line.clear();
  reader.currentLine = {};
  while (hasByte(reader)) {
    checkForCtrlZ(reader, reader.end);
    const char* start = reader.data + reader.position;
    const char* ending = findLineEnd(start, reader.data + reader.end);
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
    const char* ending = findLineEnd(start, blockEnd);
    if (ending != nullptr && ending + 1 < blockEnd) {
      const size_t afterEnd = static_cast<size_t>(ending + 1 - reader.data);
      if (afterEnd >= reader.checkedEnd) checkForCtrlZ(reader, afterEnd);
      if (afterEnd < reader.end) {
        const size_t length = static_cast<size_t>(ending - start);
        reader.currentLine = std::string_view(start, std::min(length, kCurrentLineMax));
        reader.position = afterEnd;
        if (takesAlong(*ending, reader.data[reader.position])) ++reader.position;
        return;
      }
    }
  }
  readLineAcrossBlocks(reader);
}

bool atEndOfInput(LineReader& reader) { return !hasByte(reader); }

namespace {

struct RunProgress {
  size_t next;       // the start of the line to take next
  size_t lastStart;  // of the last line taken
  unsigned lines;    // taken so far
};

// A node line written as it stands must end with CR LF, the output's own line end.
bool endsWithReturnAndLineFeed(const char* data, size_t ending) {
  return data[ending] == '\r' && data[ending + 1] == '\n';
}

// Takes node lines 64 bytes at a time, finding every line end and Ctrl-Z of a block at
// once; stops where the line-by-line test below must decide, and leaves the rest to it.
void takeNodeLinesByBlocks(LineReader& reader, RunProgress& run) {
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
      run.lastStart = run.next;
      run.next = next;
      ++run.lines;
      if (next == reader.end || data[next] != ',') break;
    }
    if (ends != 0 || stops != 0) break;
    base += kernels::kByteBlockSize;
    if (base > run.next + kCurrentLineMax) break;
  }
  // The blocks passed whole hold no Ctrl-Z.
  if (scanStart <= reader.checkedEnd) reader.checkedEnd = std::max(reader.checkedEnd, base);
}

}  // namespace

NodeRun readNodeRun(LineReader& reader) {
  const size_t first = reader.position;
  if (first >= reader.end || reader.data[first] != ',') return {};
  RunProgress run{first, first, 0};
  takeNodeLinesByBlocks(reader, run);
  size_t at = run.next;
  while (at < reader.end && reader.data[at] == ',') {
    const char* from = reader.data + at;
    const char* ending = findLineEnd(from, from + std::min(reader.end - at, kCurrentLineMax + 1));
    if (ending == nullptr) break;
    const size_t afterEnd = static_cast<size_t>(ending - reader.data) + 1;
    if (afterEnd >= reader.checkedEnd) checkForCtrlZ(reader, afterEnd);
    if (afterEnd >= reader.end || !endsWithReturnAndLineFeed(reader.data, afterEnd - 1)) break;
    run.lastStart = at;
    at = afterEnd + 1;
    ++run.lines;
  }
  if (run.lines == 0) return {};
  reader.currentLine = std::string_view(reader.data + run.lastStart, at - 2 - run.lastStart);
  reader.position = at;
  return NodeRun{std::string_view(reader.data + first, at - first), run.lines};
}

namespace {

// The first line start in [first, limit) that starts with `prefix`, or `limit`.
size_t findLineStartingWith(const LineReader& reader, size_t first, size_t limit,
                            std::string_view prefix) {
  const char* data = reader.data;
  const size_t searchEnd = std::min(reader.end, limit + prefix.size() - 1);
  for (size_t from = first; from < limit;) {
    // The keywords' first letters are rare in nodelist text: memchr skips to them.
    const auto* hit = static_cast<const char*>(std::memchr(data + from, prefix[0], limit - from));
    if (hit == nullptr) break;
    const size_t at = static_cast<size_t>(hit - data);
    if (at + prefix.size() <= searchEnd &&
        std::memcmp(hit + 1, prefix.data() + 1, prefix.size() - 1) == 0 &&
        startsLine(data, first, at)) {
      return at;
    }
    from = at + 1;
  }
  return limit;
}

// Moves the read position over the lines of the block that start with none of the
// prefixes: to the first line start where one stands, or else to the block's last line
// start, from which the line that may cross into the next block is read as usual.
void skipLinesWithout(LineReader& reader, Prefixes prefixes) {
  checkForCtrlZ(reader, reader.end);
  const size_t first = reader.position;
  if (first >= reader.end) return;
  for (const std::string_view prefix : prefixes) {
    if (prefix.empty()) return;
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
  // Each prefix is looked for only before the nearest line found so far.
  size_t nearest = lastStart;
  for (const std::string_view prefix : prefixes) {
    nearest = findLineStartingWith(reader, first, nearest, prefix);
  }
  reader.position = nearest;
}

bool startsWithAny(std::string_view line, Prefixes prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [line](std::string_view prefix) { return line.starts_with(prefix); });
}

}  // namespace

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
  const char* limit = reader.data + std::min(reader.end, reader.checkedEnd);
  const char* ending = findLineEnd(start, limit);
  if (ending == nullptr) {
    reader.position = static_cast<size_t>(limit - reader.data);
    return {std::string_view(start, static_cast<size_t>(limit - start)), false};
  }
  const std::string_view bytes(start, static_cast<size_t>(ending - start));
  size_t after = static_cast<size_t>(ending - reader.data) + 1;
  if (after >= reader.checkedEnd) checkForCtrlZ(reader, after);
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
