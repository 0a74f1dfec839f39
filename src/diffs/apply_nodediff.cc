// SPDX-License-Identifier: MIT
#include "diffs/apply_nodediff.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "files/crc16.h"
#include "files/line_reader.h"
#include "files/pending_file.h"

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr size_t kResultBufferSize = size_t{512} * 1024;
constexpr std::uint64_t kWriteBackStep = std::uint64_t{8} << 20;
constexpr unsigned kCountMax = 32767;
constexpr unsigned kDayMax = 366;
constexpr size_t kCommandDigitsMax = 5;
constexpr size_t kFieldDigits = 5;
constexpr size_t kQuotedMax = 20;  // of a line that is no command, what its reason shows

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Inside an application: a failed file operation, and a diff that does not apply. Both
// are caught where the application starts and become its outcome.
struct DiffFileError {
  DiffFileFailure failure;
};
struct Refusal {
  std::string reason;
  std::uint64_t diffLine = 0;
};

[[noreturn]] void failFile(const Status& failure, DiffFile file, FileOperation operation) {
  if (failure.number == kBreakDuringWait) throw RunStop{UserBreak{}};
  throw DiffFileError{{failure, file, operation}};
}

// The reader reports its failures as the input's; here they are the file's it reads.
// A break goes on up as it is.
[[noreturn]] void failRead(const RunStop& stop, DiffFile file) {
  const FileFailure* failure = std::get_if<FileFailure>(&stop.cause);
  if (failure == nullptr) throw stop;
  throw DiffFileError{{{failure->number, failure->reason}, file, FileOperation::read}};
}

// A source that the application reads but its opener closes.
struct BorrowedSource final : host::BlockSource {
  host::BlockSource& source;
  explicit BorrowedSource(host::BlockSource& borrowed) : source(borrowed) {}
  Status readBlock(std::string_view& block) override { return source.readBlock(block); }
  std::optional<std::uint64_t> positionedSize() override { return source.positionedSize(); }
  Status moveTo(std::uint64_t offset) override { return source.moveTo(offset); }
  Status readToEnd() override { return source.readToEnd(); }
  host::FileHandle file() const override { return source.file(); }
  Status close() override { return 0; }
};

host::OpenSource borrowed(host::BlockSource& source) {
  return std::make_unique<BorrowedSource>(source);
}

LinePiece readPiece(LineReader& reader, DiffFile file) {
  try {
    return readLinePiece(reader);
  } catch (const RunStop& stop) {
    failRead(stop, file);
  }
}

bool atEnd(LineReader& reader, DiffFile file) {
  try {
    return atEndOfInput(reader);
  } catch (const RunStop& stop) {
    failRead(stop, file);
  }
}

// What a header tells, gathered byte by byte as its pieces go by, so that a header of any
// length costs no memory: the digits just before its last colon, and whether the text after
// that colon is a CRC field (blanks, exactly five digits, blanks).
struct HeaderScan {
  enum class Field { noColon, leadingBlanks, digits, trailingBlanks, none };
  Field field = Field::noColon;
  unsigned fieldDigits = 0;
  unsigned fieldValue = 0;
  // The run of digits, then blanks, that ends at the last byte taken.
  unsigned runDigits = 0;
  unsigned runValue = 0;
  bool runBlanks = false;
  std::string runText;          // the run's digits as written, the first kShownDigits of them
  std::optional<unsigned> day;  // the run before the last colon, once there is one
  std::string dayText;          // its digits as written
};

// The most of a day number's digits that a refusal shows (a header may hold any number).
constexpr size_t kShownDigits = 16;

void scanHeader(HeaderScan& scan, std::string_view bytes) {
  using Field = HeaderScan::Field;
  for (const char c : bytes) {
    if (c == ':') {
      scan.day.reset();
      if (scan.runDigits > 0) {
        scan.day = scan.runValue;
        scan.dayText = scan.runText;
        if (scan.runDigits > kShownDigits) scan.dayText += "...";
      }
      scan.field = Field::leadingBlanks;
      scan.fieldDigits = 0;
      scan.fieldValue = 0;
      scan.runDigits = 0;
      scan.runText.clear();
      scan.runBlanks = false;
      continue;
    }
    if (isDigit(c)) {
      if (scan.runBlanks) {
        scan.runDigits = scan.runValue = 0;
        scan.runText.clear();
      }
      scan.runBlanks = false;
      if (scan.runText.size() < kShownDigits) scan.runText += c;
      ++scan.runDigits;
      scan.runValue = std::min(scan.runValue * 10 + static_cast<unsigned>(c - '0'), kDayMax + 1);
    } else if (c == ' ') {
      scan.runBlanks = scan.runDigits > 0;
    } else {
      scan.runDigits = scan.runValue = 0;
      scan.runText.clear();
      scan.runBlanks = false;
    }
    switch (scan.field) {
      case Field::noColon:
      case Field::none: break;
      case Field::leadingBlanks:
      case Field::digits:
        if (isDigit(c) && scan.fieldDigits < kFieldDigits) {
          ++scan.fieldDigits;
          scan.fieldValue = scan.fieldValue * 10 + static_cast<unsigned>(c - '0');
          scan.field = Field::digits;
        } else if (c == ' ') {
          scan.field = scan.field == Field::digits ? Field::trailingBlanks : Field::leadingBlanks;
        } else {
          scan.field = Field::none;
        }
        break;
      case Field::trailingBlanks:
        if (c != ' ') scan.field = Field::none;
        break;
    }
  }
}

std::optional<unsigned> crcFieldValue(const HeaderScan& scan) {
  const bool complete =
      scan.field == HeaderScan::Field::digits || scan.field == HeaderScan::Field::trailingBlanks;
  if (!complete || scan.fieldDigits != kFieldDigits) return std::nullopt;
  return scan.fieldValue;
}

std::optional<unsigned> dayNumberOf(const HeaderScan& scan) {
  if (!scan.day || *scan.day < 1 || *scan.day > kDayMax) return std::nullopt;
  return scan.day;
}

// The new list, written in blocks of whole buffers; the body's CRC is folded over each
// block as it is handed to the file, from the byte after the header's line end.
struct ResultWriter {
  host::FileSystem* fileSystem = nullptr;
  host::FileHandle file;
  std::vector<char> buffer;
  size_t used = 0;
  std::optional<size_t> bodyFrom;  // in the buffer, once the header is written
  std::uint16_t crc = 0;
  bool writeBack = false;
  std::uint64_t written = 0;      // bytes handed to the file
  std::uint64_t writtenBack = 0;  // of them, those whose write-back was started
};

void foldBody(ResultWriter& writer) {
  if (!writer.bodyFrom) return;
  writer.crc = updateCrc16(writer.crc, std::string_view(writer.buffer.data() + *writer.bodyFrom,
                                                        writer.used - *writer.bodyFrom));
  writer.bodyFrom = writer.used;
}

void flushResult(ResultWriter& writer) {
  // Until the header has ended there is no file to write to: its name is not known.
  if (writer.file.id < 0) {
    throw Refusal{"the new header is longer than " + std::to_string(kResultBufferSize) + " bytes"};
  }
  foldBody(writer);
  if (writer.bodyFrom) writer.bodyFrom = 0;
  const std::string_view bytes(writer.buffer.data(), writer.used);
  writer.used = 0;
  if (bytes.empty()) return;
  if (const Status failure = writer.fileSystem->writeBytes(writer.file, bytes)) {
    failFile(failure, DiffFile::result, FileOperation::write);
  }
  writer.written += bytes.size();
  if (writer.writeBack && writer.written - writer.writtenBack >= kWriteBackStep) {
    writer.fileSystem->startWriteBack(writer.file, writer.writtenBack,
                                      writer.written - writer.writtenBack);
    writer.writtenBack = writer.written;
  }
}

void writeResult(ResultWriter& writer, std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t room = std::min(bytes.size(), writer.buffer.size() - writer.used);
    std::memcpy(writer.buffer.data() + writer.used, bytes.data(), room);
    writer.used += room;
    bytes.remove_prefix(room);
    if (writer.used == writer.buffer.size()) flushResult(writer);
  }
}

// A line of the diff held for its reason: its length and its first characters.
struct HeldLine {
  std::string start;
  std::uint64_t length = 0;
  bool blanksAfterStart = true;  // nothing but spaces follows `start`
};

// The command a held line is, when it is one: its trailing spaces may run on past `start`.
std::optional<DiffCommand> commandOf(const HeldLine& line) {
  if (!line.blanksAfterStart) return std::nullopt;
  return parseDiffCommand(line.start);
}

std::string quoted(const HeldLine& line) {
  std::string text = "\"";
  for (const char c : line.start.substr(0, kQuotedMax)) text += c >= ' ' && c < 127 ? c : '?';
  return text + (line.length > kQuotedMax ? "...\"" : "\"");
}

struct Application {
  const NodediffFiles& files;
  LineReader list;
  LineReader diff;
  ResultWriter result;
  FirstLine diffFirstLine;
  std::uint64_t diffLine = 0;     // lines of the diff read
  std::uint64_t listLine = 0;     // lines of the list copied or skipped
  std::uint64_t resultLines = 0;  // lines written
  HeaderScan header;
  FirstLine headerLine;

  explicit Application(const NodediffFiles& applied) : files(applied) {
    startLineReader(list, borrowed(*files.list), files.beforeRead);
    startLineReader(diff, borrowed(*files.diff), files.beforeRead);
    result.fileSystem = files.fileSystem;
    result.writeBack = files.writeBack;
    result.buffer.resize(kResultBufferSize);
  }
  ~Application() {
    stopLineReader(list);
    stopLineReader(diff);
  }
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  [[noreturn]] void refuse(std::string reason, std::uint64_t line = 0) const {
    throw Refusal{std::move(reason), line};
  }

  void takeResultPiece(std::string_view bytes) {
    if (resultLines == 0) {
      scanHeader(header, bytes);
      takeFirstLinePiece(headerLine, bytes);
    }
    writeResult(result, bytes);
  }

  void endResultLine() {
    if (resultLines == 0) makeResultFile();
    writeResult(result, "\r\n");
    // The body starts after the header's line end.
    if (resultLines++ == 0) result.bodyFrom = result.used;
  }

  // The header is complete: without its day number and CRC field the new list cannot be
  // named or checked; with them its file is made under its name.
  void makeResultFile() {
    if (!header.day) refuse("the new header has no day number");
    if (!dayNumberOf(header))
      refuse("the new header's day number " + header.dayText + " is not 1 to 366");
    if (!crcFieldValue(header)) refuse("the new header has no CRC field");
    const ResultFile made = files.createResult(*dayNumberOf(header));
    if (!made.refusal.empty()) refuse(made.refusal);
    if (made.failure) failFile(made.failure, DiffFile::result, FileOperation::open);
    result.file = made.handle;
  }

  // Both sources read on as far as they must to vouch for what they gave.
  void vouchForSources() {
    for (const auto& [reader, file] : {std::pair{&list, DiffFile::list}, {&diff, DiffFile::diff}}) {
      if (const Status failure = reader->source->readToEnd())
        failFile(failure, file, FileOperation::read);
    }
  }

  // The list's first line is compared with the diff's as the commands use it up.
  void readListLine(bool copied) {
    const bool first = listLine++ == 0;
    FirstLine line;
    for (;;) {
      const LinePiece piece = readPiece(list, DiffFile::list);
      if (first) takeFirstLinePiece(line, piece.bytes);
      if (copied) takeResultPiece(piece.bytes);
      if (piece.endsLine) break;
    }
    if (first && !(line == diffFirstLine)) refuse(notForThisList());
    if (copied) endResultLine();
  }

  std::string notForThisList() const {
    return "its first line is not that of " + std::string(files.listName);
  }

  HeldLine readDiffLine(bool added) {
    ++diffLine;
    HeldLine line;
    for (;;) {
      const LinePiece piece = readPiece(diff, DiffFile::diff);
      std::string_view bytes = piece.bytes;
      const size_t held = std::min(bytes.size(), kQuotedMax + 1 - line.start.size());
      line.start.append(bytes.substr(0, held));
      bytes.remove_prefix(held);
      if (bytes.find_first_not_of(' ') != std::string_view::npos) line.blanksAfterStart = false;
      line.length += piece.bytes.size();
      if (added) takeResultPiece(piece.bytes);
      if (piece.endsLine) break;
    }
    if (added) endResultLine();
    return line;
  }

  void run() {
    if (atEnd(diff, DiffFile::diff)) refuse(std::string(files.diffName) + " is empty");
    ++diffLine;
    for (LinePiece piece{}; !piece.endsLine;) {
      piece = readPiece(diff, DiffFile::diff);
      takeFirstLinePiece(diffFirstLine, piece.bytes);
    }
    if (atEnd(list, DiffFile::list)) refuse(std::string(files.listName) + " is empty");
    std::uint64_t emptyLine = 0;  // the first of the empty lines since the last command
    while (!atEnd(diff, DiffFile::diff)) {
      const HeldLine line = readDiffLine(false);
      if (line.length == 0) {
        if (emptyLine == 0) emptyLine = diffLine;
        continue;
      }
      if (emptyLine != 0)
        refuse("line " + std::to_string(emptyLine) + " is empty, and commands follow", emptyLine);
      const std::optional<DiffCommand> command = commandOf(line);
      if (!command)
        refuse("line " + std::to_string(diffLine) + " is not a command: " + quoted(line), diffLine);
      apply(*command);
    }
    if (!atEnd(list, DiffFile::list)) {
      const std::uint64_t usedUp = listLine;
      if (listLine == 0) readListLine(false);  // refuses when it is not this list's
      refuse("lines of " + std::string(files.listName) + " left over after line " +
             std::to_string(usedUp));
    }
    if (resultLines == 0) refuse("the new list has no lines");
    vouchForSources();
    foldBody(result);
    const unsigned expected = *crcFieldValue(header);
    if (expected != result.crc) {
      refuse("CRC " + std::to_string(expected) + " expected, " + std::to_string(result.crc) +
             " computed");
    }
    const char end = kCtrlZ;
    result.bodyFrom.reset();
    writeResult(result, std::string_view(&end, 1));
    flushResult(result);
  }

  void apply(const DiffCommand& command) {
    const std::uint64_t at = diffLine;
    const auto name = [&command] { return command.letter + std::to_string(command.count); };
    if (command.letter == 'A') {
      for (unsigned i = 0; i < command.count; ++i) {
        if (atEnd(diff, DiffFile::diff))
          refuse(name() + " runs past the end of " + std::string(files.diffName), at);
        readDiffLine(true);
      }
      return;
    }
    const bool copied = command.letter == 'C';
    for (unsigned left = command.count; left > 0;) {
      if (atEnd(list, DiffFile::list))
        refuse(name() + " beyond the end of " + std::string(files.listName), at);
      if (const unsigned taken = takeListLines(left, copied)) {
        left -= taken;
        continue;
      }
      readListLine(copied);
      --left;
    }
  }

  // Lines of the list taken a stretch at a time, and copied as they stand: past its first
  // line, which is compared, and past the new header, which is scanned. Nothing where the
  // next line must be read on its own.
  unsigned takeListLines(unsigned most, bool copied) {
    if (files.lineByLine || listLine == 0 || (copied && resultLines == 0)) return 0;
    const LineStretch stretch = readLineStretch(list, most, copied);
    listLine += stretch.lines;
    if (copied) {
      writeResult(result, stretch.bytes);
      resultLines += stretch.lines;
    }
    return static_cast<unsigned>(stretch.lines);
  }
};

}  // namespace

void takeFirstLinePiece(FirstLine& line, std::string_view bytes) {
  if (line.start.size() < kCurrentLineMax)
    line.start.append(bytes.substr(0, kCurrentLineMax - line.start.size()));
  line.length += bytes.size();
  for (const char c : bytes) {
    line.hash = (line.hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
}

std::optional<DiffCommand> parseDiffCommand(std::string_view line) {
  if (line.empty() || (line[0] != 'A' && line[0] != 'C' && line[0] != 'D')) return std::nullopt;
  size_t at = 1;
  unsigned count = 0;
  while (at < line.size() && isDigit(line[at]) && at <= kCommandDigitsMax) {
    count = count * 10 + static_cast<unsigned>(line[at++] - '0');
  }
  if (at == 1) return std::nullopt;
  while (at < line.size() && line[at] == ' ') ++at;
  if (at != line.size() || count < 1 || count > kCountMax) return std::nullopt;
  return DiffCommand{line[0], count};
}

std::optional<unsigned> headerDayNumber(std::string_view header) {
  HeaderScan scan;
  scanHeader(scan, header);
  return dayNumberOf(scan);
}

NodediffOutcome applyNodediff(const NodediffFiles& files) {
  NodediffOutcome outcome;
  Application application(files);
  try {
    application.run();
    outcome.kind = NodediffOutcome::Kind::applied;
    outcome.dayNumber = *dayNumberOf(application.header);
    outcome.crc = application.result.crc;
    outcome.header = std::move(application.headerLine);
  } catch (const Refusal& refusal) {
    outcome.kind = NodediffOutcome::Kind::doesNotApply;
    outcome.reason = refusal.reason;
    outcome.diffLine = refusal.diffLine;
    // A member whose bytes fail their check gave what was refused: that is its failure.
    try {
      application.vouchForSources();
    } catch (const DiffFileError& error) {
      outcome.kind = NodediffOutcome::Kind::fileFailed;
      outcome.fileFailure = error.failure;
    }
  } catch (const DiffFileError& error) {
    outcome.kind = NodediffOutcome::Kind::fileFailed;
    outcome.fileFailure = error.failure;
  }
  return outcome;
}

namespace {

struct OpenFiles {
  host::FileSystem& fileSystem;
  host::OpenSource list;
  host::OpenSource diff;
  RunFiles runFiles;
  PendingFile result;  // removed unless it applied

  explicit OpenFiles(host::FileSystem& files) : fileSystem(files) {}
  ~OpenFiles() { discardPending(result); }
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;
};

NodediffOutcome fileFailed(Status failure, DiffFile file, FileOperation operation) {
  if (failure.number == kBreakDuringWait) throw RunStop{UserBreak{}};
  NodediffOutcome outcome;
  outcome.kind = NodediffOutcome::Kind::fileFailed;
  outcome.fileFailure = {std::move(failure), file, operation};
  return outcome;
}

}  // namespace

NodediffOutcome applyNodediffFiles(host::FileSystem& fileSystem, std::string_view listPath,
                                   std::string_view diffPath, std::string_view resultPath,
                                   const std::function<void()>& beforeRead, bool lineByLine) {
  OpenFiles open(fileSystem);
  if (Status failure = host::openFileSource(fileSystem, listPath, open.list))
    return fileFailed(failure, DiffFile::list, FileOperation::open);
  if (Status failure = host::openFileSource(fileSystem, diffPath, open.diff))
    return fileFailed(failure, DiffFile::diff, FileOperation::open);
  noteRunFile(open.runFiles, FileRole::input, listPath, open.list->file());
  noteRunFile(open.runFiles, FileRole::nodediff, diffPath, open.diff->file());
  std::string temporaryPath;
  const auto createResult = [&](unsigned /*dayNumber*/) {
    ResultFile made;
    FileFailure created =
        createPending(open.result, fileSystem, FileRole::result, resultPath, open.runFiles, {});
    made.failure = {created.number, std::move(created.reason)};
    if (made.failure) return made;
    made.handle = open.result.handle;
    // What is written through (no temporary name) is left as it is, as for any output.
    temporaryPath = open.result.temporaryPath;
    if (temporaryPath.empty()) temporaryPath = resultPath;
    return made;
  };
  NodediffOutcome outcome =
      applyNodediff({&fileSystem, open.list.get(), host::splitPath(listPath).name, open.diff.get(),
                     host::splitPath(diffPath).name, createResult, beforeRead, lineByLine});
  const auto noteClose = [&](Status failure, DiffFile which) {
    if (failure && outcome.kind != NodediffOutcome::Kind::fileFailed)
      outcome = fileFailed(std::move(failure), which, FileOperation::close);
  };
  noteClose(open.list->close(), DiffFile::list);
  noteClose(open.diff->close(), DiffFile::diff);
  if (open.result.handle.id >= 0)
    noteClose(fileSystem.closeFile(open.result.handle), DiffFile::result);
  if (outcome.kind == NodediffOutcome::Kind::applied) {
    outcome.resultPath = temporaryPath;
    open.result.temporaryPath.clear();
  }
  return outcome;
}

Status readFirstLine(host::BlockSource& source, std::optional<FirstLine>& line) {
  LineReader reader;
  startLineReader(reader, borrowed(source));
  line.reset();
  try {
    if (!atEndOfInput(reader)) {
      line.emplace();
      for (LinePiece piece{}; !piece.endsLine;) {
        piece = readLinePiece(reader);
        takeFirstLinePiece(*line, piece.bytes);
      }
    }
  } catch (const RunStop& stop) {
    const FileFailure* failure = std::get_if<FileFailure>(&stop.cause);
    if (failure == nullptr) throw;
    line.reset();
    return {failure->number, failure->reason};
  }
  return 0;
}

Status readFirstLineAgainst(host::BlockSource& source, const FirstLine& wanted, bool& equal) {
  equal = false;
  LineReader reader;
  startLineReader(reader, borrowed(source));
  try {
    if (atEndOfInput(reader)) return 0;
    FirstLine line;
    for (LinePiece piece{}; !piece.endsLine;) {
      piece = readLinePiece(reader);
      takeFirstLinePiece(line, piece.bytes);
      // A line longer than the wanted one, or that starts otherwise, is read no further.
      if (line.length > wanted.length ||
          wanted.start.compare(0, line.start.size(), line.start) != 0) {
        return 0;
      }
    }
    equal = line == wanted;
  } catch (const RunStop& stop) {
    const FileFailure* failure = std::get_if<FileFailure>(&stop.cause);
    if (failure == nullptr) throw;
    return {failure->number, failure->reason};
  }
  return 0;
}

std::optional<FirstLine> readFirstLine(host::FileSystem& fileSystem, std::string_view path) {
  host::OpenSource source;
  if (host::openFileSource(fileSystem, path, source)) return std::nullopt;
  std::optional<FirstLine> line;
  if (readFirstLine(*source, line)) line.reset();
  (void)source->close();
  return line;
}
