#include "extract/nodelist_files.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/byte_scan.h"
#include "run/finish_run.h"
#include "run/run_state.h"

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::string_view kCommentsFileName = "Nodelist.Cmt";

[[noreturn]] void fail(RunState& state, int failure, FileId file, FileOperation operation) {
  reportFileFailure(state, failure, static_cast<unsigned>(file), static_cast<unsigned>(operation));
}

bool viewsBuffer(const InputFile& input, std::string_view line) {
  return !line.empty() && input.data != nullptr && line.data() >= input.data &&
         line.data() < input.data + input.end;
}

// Reads the next block; false when no byte is left before the end of the data.
bool refillInput(RunState& state) {
  InputFile& input = state.files.input;
  if (viewsBuffer(input, state.currentLine)) {
    input.heldLine.assign(state.currentLine);
    state.currentLine = input.heldLine;
  }
  input.position = 0;
  input.end = 0;
  if (input.dataEnded) return false;
  // A read may wait (a pipe); what has been drawn in batches must not wait with it.
  presentConsole(state.console);
  size_t got = 0;
  const int failure =
      platform::nextBlock(input.reader, input.buffer.data(), input.buffer.size(), input.data, got);
  if (failure != 0) fail(state, failure, FileId::input, FileOperation::read);
  if (got == 0) input.dataEnded = true;
  input.end = got;
  input.checkedEnd = 0;
  return got > 0;
}

// A Ctrl-Z ends the data wherever it stands. The block is searched for it a chunk at a
// time just ahead of the reading, while the bytes are still in the cache for the line
// search that follows; checks at least through `offset`.
void checkForCtrlZ(InputFile& input, size_t offset) {
  constexpr size_t kChunk = 64 * 1024;
  while (input.checkedEnd <= offset && input.checkedEnd < input.end) {
    const size_t chunkEnd = std::min(input.end, input.checkedEnd + kChunk);
    const char* from = input.data + input.checkedEnd;
    if (const void* mark = std::memchr(from, kCtrlZ, chunkEnd - input.checkedEnd)) {
      input.end = static_cast<size_t>(static_cast<const char*>(mark) - input.data);
      input.checkedEnd = input.end;
      input.dataEnded = true;
      return;
    }
    input.checkedEnd = chunkEnd;
  }
}

bool inputHasByte(RunState& state) {
  InputFile& input = state.files.input;
  if (input.position >= input.end && !refillInput(state)) return false;
  if (input.position >= input.checkedEnd) checkForCtrlZ(input, input.position);
  return input.position < input.end;
}

void flushOutput(RunState& state, OutputFile& file) {
  if (file.used == 0) return;
  const int failure = platform::writeBytes(file.handle, file.buffer.data(), file.used);
  file.used = 0;
  if (failure != 0) fail(state, failure, file.id, FileOperation::write);
}

void createOutput(RunState& state, OutputFile& file, const std::string& path, FileId id) {
  platform::HostFile handle;
  const int failure = platform::createForWriting(path, state.files.input.handle, handle);
  if (failure != 0) fail(state, failure, id, FileOperation::open);
  startOutput(file, handle, id);
}

}  // namespace

void startInput(InputFile& file, platform::HostFile handle) {
  file.handle = handle;
  file.reader = platform::startBlockReader(handle);
  file.data = nullptr;
  // A mapped input is never copied: its buffer would only take up memory.
  file.buffer.assign(file.reader.mapped ? 0 : kInputBufferSize, '\0');
  file.position = 0;
  file.end = 0;
  file.dataEnded = false;
}

void startOutput(OutputFile& file, platform::HostFile handle, FileId id) {
  file.handle = handle;
  file.id = id;
  file.buffer.resize(kOutputBufferSize);
  file.used = 0;
}

void openNodelistFiles(RunState& state) {
  const RunSettings& settings = state.settings;
  platform::HostFile input;
  const int failure = platform::openForReading(settings.inputDir + state.nodelistName, input);
  if (failure != 0) fail(state, failure, FileId::input, FileOperation::open);
  startInput(state.files.input, input);
  state.files.inputOpen = true;

  createOutput(state, state.files.output, settings.outputDir + state.nodelistName, FileId::output);
  state.files.outputOpen = true;

  if (settings.writeComments) {
    createOutput(state, state.files.comments, settings.commentsDir + std::string(kCommentsFileName),
                 FileId::comments);
    state.files.commentsOpen = true;
  }
}

namespace {

// The line runs past the end of the block: it is gathered in heldLine, block by block.
void readLineAcrossBlocks(RunState& state) {
  InputFile& input = state.files.input;
  std::string& line = input.heldLine;
  line.clear();
  state.currentLine = {};
  while (inputHasByte(state)) {
    checkForCtrlZ(input, input.end);
    const char* start = input.data + input.position;
    const size_t available = input.end - input.position;
    const void* carriageReturn = std::memchr(start, '\r', available);
    const size_t length =
        carriageReturn ? static_cast<size_t>(static_cast<const char*>(carriageReturn) - start)
                       : available;
    if (line.size() < kCurrentLineMax) {
      line.append(start, std::min(length, kCurrentLineMax - line.size()));
    }
    input.position += length;
    if (carriageReturn != nullptr) {
      ++input.position;
      if (inputHasByte(state) && input.data[input.position] == '\n') ++input.position;
      break;
    }
  }
  state.currentLine = line;
}

}  // namespace

void readNextLine(RunState& state) {
  InputFile& input = state.files.input;
  // Nearly every line, CR and the byte after it lie within the block: no copy is made.
  if (input.position < input.end) {
    const char* start = input.data + input.position;
    const char* blockEnd = input.data + input.end;
    const auto* carriageReturn =
        static_cast<const char*>(std::memchr(start, '\r', static_cast<size_t>(blockEnd - start)));
    if (carriageReturn != nullptr && carriageReturn + 1 < blockEnd) {
      const size_t afterReturn = static_cast<size_t>(carriageReturn + 1 - input.data);
      if (afterReturn >= input.checkedEnd) checkForCtrlZ(input, afterReturn);
      if (afterReturn < input.end) {
        const size_t length = static_cast<size_t>(carriageReturn - start);
        state.currentLine = std::string_view(start, std::min(length, kCurrentLineMax));
        input.position = afterReturn;
        if (input.data[input.position] == '\n') ++input.position;
        return;
      }
    }
  }
  readLineAcrossBlocks(state);
}

bool atEndOfInput(RunState& state) { return !inputHasByte(state); }

namespace {

struct RunProgress {
  size_t next;       // the start of the line to take next
  size_t lastStart;  // of the last line taken
  unsigned lines;    // taken so far
};

// Takes node lines 64 bytes at a time, finding every CR and Ctrl-Z of a block at once;
// stops where the line-by-line test below must decide, and leaves the rest to it.
void takeNodeLinesByBlocks(InputFile& input, RunProgress& run) {
  const char* data = input.data;
  const size_t scanStart = run.next;
  size_t base = run.next;
  while (base + platform::kByteBlockSize <= input.end) {
    const platform::ByteBlock block = platform::loadByteBlock(data + base);
    std::uint64_t returns = platform::matchByte(block, '\r');
    const std::uint64_t ctrlZ = platform::matchByte(block, kCtrlZ);
    // A Ctrl-Z cuts the line it stands in; only the CRs before it can end lines here.
    if (ctrlZ != 0) returns &= (ctrlZ & -ctrlZ) - 1;
    for (; returns != 0; returns &= returns - 1) {
      const size_t carriageReturn = base + static_cast<size_t>(std::countr_zero(returns));
      const size_t next = carriageReturn + 2;
      if (carriageReturn - run.next > kCurrentLineMax || next > input.end ||
          data[carriageReturn + 1] != '\n') {
        break;
      }
      run.lastStart = run.next;
      run.next = next;
      ++run.lines;
      if (next == input.end || data[next] != ',') break;
    }
    if (returns != 0 || ctrlZ != 0) break;
    base += platform::kByteBlockSize;
    if (base > run.next + kCurrentLineMax) break;
  }
  // The blocks passed whole hold no Ctrl-Z.
  if (scanStart <= input.checkedEnd) input.checkedEnd = std::max(input.checkedEnd, base);
}

}  // namespace

NodeRun readNodeRun(RunState& state) {
  InputFile& input = state.files.input;
  const size_t first = input.position;
  if (first >= input.end || input.data[first] != ',') return {};
  RunProgress run{first, first, 0};
  takeNodeLinesByBlocks(input, run);
  size_t at = run.next;
  while (at < input.end && input.data[at] == ',') {
    const auto* carriageReturn = static_cast<const char*>(
        std::memchr(input.data + at, '\r', std::min(input.end - at, kCurrentLineMax + 1)));
    if (carriageReturn == nullptr) break;
    const size_t lineFeed = static_cast<size_t>(carriageReturn - input.data) + 1;
    if (lineFeed >= input.checkedEnd) checkForCtrlZ(input, lineFeed);
    if (lineFeed >= input.end || input.data[lineFeed] != '\n') break;
    run.lastStart = at;
    at = lineFeed + 1;
    ++run.lines;
  }
  if (run.lines == 0) return {};
  state.currentLine = std::string_view(input.data + run.lastStart, at - 2 - run.lastStart);
  input.position = at;
  return NodeRun{std::string_view(input.data + first, at - first), run.lines};
}

namespace {

// Moves the read position over the lines of the block that cannot start with `prefix`:
// to the first line start where it stands, or else to the block's last line start, from
// which the line that may cross into the next block is read as usual.
void skipLinesWithout(InputFile& input, std::string_view prefix) {
  checkForCtrlZ(input, input.end);
  const size_t first = input.position;
  if (prefix.empty() || first >= input.end) return;
  const char* data = input.data;
  const auto* lastReturn =
      static_cast<const char*>(::memrchr(data + first, '\r', input.end - first));
  if (lastReturn == nullptr || lastReturn + 1 >= data + input.end) return;
  size_t lastStart = static_cast<size_t>(lastReturn - data) + 1;
  if (data[lastStart] == '\n') ++lastStart;
  const size_t searchEnd = std::min(input.end, lastStart + prefix.size() - 1);
  for (size_t from = first; from < lastStart;) {
    // The keywords' first letters are rare in nodelist text: memchr skips to them.
    const auto* hit =
        static_cast<const char*>(std::memchr(data + from, prefix[0], lastStart - from));
    if (hit == nullptr) break;
    const size_t at = static_cast<size_t>(hit - data);
    if (at + prefix.size() > searchEnd ||
        std::memcmp(hit + 1, prefix.data() + 1, prefix.size() - 1) != 0) {
      from = at + 1;
      continue;
    }
    // Only CR ends a line, and one LF after it belongs to that end.
    if (at == first || (data[at - 1] == '\r' && data[at] != '\n') ||
        (data[at - 1] == '\n' && at >= first + 2 && data[at - 2] == '\r')) {
      input.position = at;
      return;
    }
    from = at + 1;
  }
  input.position = lastStart;
}

}  // namespace

bool readUntilLineStartsWith(RunState& state, std::string_view prefix) {
  while (!atEndOfInput(state)) {
    skipLinesWithout(state.files.input, prefix);
    readNextLine(state);
    if (state.currentLine.starts_with(prefix)) return true;
  }
  return false;
}

namespace {

// Fills the buffer to its last byte before it is written, so that every write but the last
// is a whole buffer at an aligned offset: a write that ends inside a page costs the page
// cache that page twice.
void appendBytes(RunState& state, OutputFile& file, const char* bytes, size_t size) {
  while (size > 0) {
    const size_t room = std::min(size, file.buffer.size() - file.used);
    std::memcpy(file.buffer.data() + file.used, bytes, room);
    file.used += room;
    bytes += room;
    size -= room;
    if (file.used == file.buffer.size()) flushOutput(state, file);
  }
}

}  // namespace

void writeLines(RunState& state, OutputFile& file, std::string_view lines) {
  appendBytes(state, file, lines.data(), lines.size());
}

void writeLine(RunState& state, OutputFile& file, std::string_view text) {
  if (file.used + text.size() + 2 < file.buffer.size()) {
    char* out = file.buffer.data() + file.used;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\r';
    out[text.size() + 1] = '\n';
    file.used += text.size() + 2;
    return;
  }
  appendBytes(state, file, text.data(), text.size());
  appendBytes(state, file, "\r\n", 2);
}

void copyHeaderLine(RunState& state) {
  readNextLine(state);
  if (!state.settings.makeNlOption) writeLine(state, state.files.output, state.currentLine);
  if (state.settings.writeComments) writeLine(state, state.files.comments, state.currentLine);
}

void closeOutputFile(RunState& state, OutputFile& file) {
  flushOutput(state, file);
  const int failure = platform::closeFile(file.handle);
  if (failure != 0) fail(state, failure, file.id, FileOperation::close);
}

void closeInputFile(RunState& state) {
  state.currentLine = {};  // it may view the mapping
  platform::stopBlockReader(state.files.input.reader);
  const int failure = platform::closeFile(state.files.input.handle);
  if (failure != 0) fail(state, failure, FileId::input, FileOperation::close);
}

void flushOutputQuietly(NodelistFiles& files) {
  for (OutputFile* file : {&files.output, &files.comments}) {
    if (file->handle.descriptor >= 0 && file->used > 0) {
      platform::writeBytes(file->handle, file->buffer.data(), file->used);
      file->used = 0;
    }
  }
}
