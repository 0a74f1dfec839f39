// SPDX-License-Identifier: MIT
#include "files/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "memory_file_system.h"
#include "process_runner.h"
#include "records/run_stop.h"
#include "test_references.h"

namespace {

// An input nodelist read line by line: from a file, which the host maps window by window;
// from a pipe, which it reads block by block; or from memory in blocks of a few bytes, so
// that nearly every line straddles two of them.
enum class Source { file, pipe, memory };

const char* nameOf(Source source) {
  return source == Source::file ? " (file)" : source == Source::pipe ? " (pipe)" : " (memory)";
}

struct Reader {
  MemoryFileSystem memory;
  host::FileSystem* fileSystem = &host::hostFileSystem();
  LineReader reader;
  FedPipe pipe;

  explicit Reader(const std::string& bytes, Source source = Source::file, size_t blockSize = 7) {
    static TempDir temp;
    static unsigned serial = 0;
    std::string path;
    if (source == Source::file) {
      path = temp / ("input" + std::to_string(++serial));
      writeFile(path, bytes);
    } else if (source == Source::pipe) {
      feedPipe(pipe, bytes);
      path = pipe.path;
    } else {
      fileSystem = &memory;
      memory.blockSize = blockSize;
      path = "/input";
      memory.addFile(path, bytes);
    }
    host::OpenSource opened;
    if (host::openFileSource(*fileSystem, path, opened) != 0) {
      throw std::runtime_error("open " + path);
    }
    if (source == Source::pipe) releasePipeEnd(pipe);
    startLineReader(reader, std::move(opened));
    if (source == Source::file) std::filesystem::remove(path);
  }
  ~Reader() {
    // A test that stops early must not leave the writer blocked on a full pipe.
    if (pipe.writer.joinable()) {
      std::string_view rest;
      while (reader.source->readBlock(rest) == 0 && !rest.empty()) {
      }
      pipe.writer.join();
    }
    stopLineReader(reader);
    reader.source->close();
  }
  std::string next() {
    readNextLine(reader);
    return std::string(reader.currentLine);
  }
  bool atEnd() { return atEndOfInput(reader); }
};

constexpr Source kSources[] = {Source::file, Source::pipe, Source::memory};

struct Case {
  const char* label;
  std::string input;
  std::vector<std::string> lines;  // what the reads yield, the last one with the end in sight
};

TEST(ReadNextLine, ReadingRules) {
  const std::string l200(200, 'a'), l4096(4096, 'b'), l4097(4097, 'c'), l5000(5000, 'd');
  const Case cases[] = {
      {"200 characters are kept whole", l200 + "\r\nnext\r\n", {l200, "next"}},
      {"4096 characters are kept whole", l4096 + "\r\nnext\r\n", {l4096, "next"}},
      {"4097 keep 4096", l4097 + "\r\nnext\r\n", {std::string(4096, 'c'), "next"}},
      {"5000 keep 4096", l5000 + "\r\nnext", {std::string(4096, 'd'), "next"}},
      {"LF alone ends a line", "a\nb\nc", {"a", "b", "c"}},
      {"LF, CR and CR LF mixed", "a\nb\rc\r\nd\n", {"a", "b", "c", "d"}},
      {"LF CR: a line end, then an empty line", "a\n\rb\r\n", {"a", "", "b"}},
      {"LF LF: an empty line between", "a\n\nb", {"a", "", "b"}},
      {"the tail of a long line ends at an LF",
       l5000 + "\nnext\n",
       {std::string(4096, 'd'), "next"}},
      {"CR without LF ends a line", "a\rb\r", {"a", "b"}},
      {"CR CR LF gives an empty line", "a\r\r\nb\r\n", {"a", "", "b"}},
      {"LF LF after CR: the second ends an empty line", "a\r\n\nb\r\n", {"a", "", "b"}},
      {"Ctrl-Z inside a line ends the data",
       "ab\x1a"
       "cd\r\nef\r\n",
       {"ab"}},
      {"Ctrl-Z at a line's start",
       "ab\r\n\x1a"
       "cd\r\n",
       {"ab"}},
      {"no final line end", "a\r\nlast", {"a", "last"}},
      {"a final CR LF then Ctrl-Z", "a\r\nb\r\n\x1a", {"a", "b"}},
      {"NUL and high bytes are kept", std::string("a\0b\xff\r\n", 6), {std::string("a\0b\xff", 4)}},
  };
  for (const Source source : kSources) {
    const char* from = nameOf(source);
    for (const Case& c : cases) {
      Reader reader(c.input, source);
      for (size_t i = 0; i < c.lines.size(); ++i) {
        EXPECT_EQ(reader.next(), c.lines[i]) << c.label << from << ", line " << i + 1;
        EXPECT_EQ(reader.atEnd(), i + 1 == c.lines.size()) << c.label << from << ", line " << i + 1;
      }
      EXPECT_EQ(reader.next(), "") << c.label << from << ": read at the end";
      EXPECT_TRUE(reader.atEnd()) << c.label << from;
    }
  }
}

TEST(ReadNextLine, EmptyInputIsAtItsEndAtOnce) {
  Reader reader("");
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(reader.next(), "");
  EXPECT_TRUE(reader.atEnd());
}

TEST(ReadNextLine, LineEndsAcrossBlockBoundaries) {
  // The CR is the last byte of a block, its LF the first of the next: for the blocks read
  // from a pipe and for the windows of a mapped file.
  for (const auto& [source, block] : {std::pair{Source::pipe, host::kReadBlockSize},
                                      std::pair{Source::file, host::kMappedWindowSize}}) {
    const std::string first(block - 1, 'x');
    Reader reader(first + "\r\nsecond\r\n" + std::string(block, 'y') + "\r\nend", source);
    EXPECT_EQ(reader.next(), std::string(kCurrentLineMax, 'x'));
    EXPECT_EQ(reader.next(), "second");
    EXPECT_EQ(reader.next(), std::string(kCurrentLineMax, 'y'));
    EXPECT_EQ(reader.next(), "end");
    EXPECT_TRUE(reader.atEnd());
  }
}

TEST(ReadNextLine, ALineHeldAcrossARefillStaysIntact) {
  // The line ends at the block's last byte; testing for the end reads the next block.
  const std::string line = std::string(host::kMappedWindowSize - 8, 'a') + "\r\n" + "tail\r\n";
  Reader reader(line + "more\r\n");
  reader.next();
  EXPECT_EQ(reader.next(), "tail");
  EXPECT_FALSE(reader.atEnd());
  EXPECT_EQ(reader.reader.currentLine, "tail");
  EXPECT_EQ(reader.next(), "more");
}

TEST(ReadNextLine, CtrlZInALaterBlockOrChunkEndsTheData) {
  for (const size_t before :
       {size_t{100}, size_t{70000}, host::kReadBlockSize + 10, host::kMappedWindowSize + 10}) {
    for (const Source source : kSources) {
      std::string text;
      while (text.size() + 10 < before) text += "line\r\n";
      Reader reader(text + "cut\x1a" + "hidden\r\nnever\r\n", source);
      std::string last;
      while (!reader.atEnd()) last = reader.next();
      EXPECT_EQ(last, "cut") << before;
    }
  }
}

TEST(ReadNextLine, AFailedReadThrowsItsNumberAndPlace) {
  MemoryFileSystem memory;
  memory.blockSize = 4;
  memory.addFile("/input", "line one\r\nline two\r\n");
  memory.faults.push_back({"/input", FileCall::read, 2, EIO});
  host::OpenSource file;
  ASSERT_EQ(host::openFileSource(memory, "/input", file), 0);
  LineReader reader;
  startLineReader(reader, std::move(file));
  try {
    readNextLine(reader);
    FAIL() << "the second block's read fails";
  } catch (const RunStop& stop) {
    const FileFailure* failure = std::get_if<FileFailure>(&stop.cause);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->number, kDeviceFault);
    EXPECT_EQ(failure->file, FileRole::input);
    EXPECT_EQ(failure->operation, FileOperation::read);
  }
}

}  // namespace

namespace {

std::string wholeLine(Reader& reader);

// A fixed sequence of pseudo-random numbers, so that a failing round can be run again.
struct Random {
  std::uint64_t state;
  unsigned operator()() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(state >> 33);
  }
};

// The search as its rule states it: test the line, and read the next while none matches
// and none is a bound.
bool naiveReadUntil(Reader& reader, std::string_view prefix, Prefixes bounds = {}) {
  for (;;) {
    if (reader.atEnd()) return false;
    readNextLine(reader.reader);
    if (reader.reader.currentLine.starts_with(prefix)) return true;
    for (const std::string_view bound : bounds) {
      if (reader.reader.currentLine.starts_with(bound)) return false;
    }
  }
}

TEST(ReadUntilLineStartsWith, AgreesWithTestingEveryLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nZone,2\r\n", "Zone,2"},
      {"xZone,2\r\nZone,2b\r\n", "Zone,2"},         // inside a line: not a start
      {"a\nZone,2\r\nZone,2c\r\n", "Zone,2"},       // after a bare LF: a start
      {"a\r\n\nZone,2\r\nZone,2d\r\n", "Zone,2"},   // the second LF ends an empty line
      {"Zone,\n2\r\nZone,2\r\n", "Zone,\n"},        // a key with an LF never matches
      {"a\n\rZone,2\n", "Zone,2"},                  // LF CR: an empty line, then the key
      {"a\r\r\nZone,2\r\n", "Zone,2"},              // CR CR LF: an empty line, then the key
      {"a\rZone,2\r", "Zone,2"},                    // CR alone ends a line
      {"Zone,\r2\r\nZone,2\r\n", "Zone,\r"},        // a key with a CR never matches
      {"a\r\nZone\x1a,2\r\nZone,2\r\n", "Zone,2"},  // nothing after Ctrl-Z counts
      {"a\r\n" + std::string(5000, 'x') + "Zone,2\r\nZone,2e\r\n", "Zone,2"},
      {"a\r\nRegion,1\r\n", "Zone,"},
  };
  for (const auto& [input, prefix] : cases) {
    Reader fast(input);
    Reader naive(input);
    fast.next();
    naive.next();
    const bool found = readUntilLineStartsWith(fast.reader, prefix);
    EXPECT_EQ(found, naiveReadUntil(naive, prefix)) << testing::PrintToString(input);
    if (found) {
      EXPECT_EQ(fast.reader.currentLine, naive.reader.currentLine) << testing::PrintToString(input);
    }
    EXPECT_EQ(fast.reader.position, naive.reader.position);
  }
}

TEST(ReadUntilLineStartsWith, AgreesOnRandomInputsAndAcrossBlocks) {
  // Random texts of the bytes that matter, some longer than a mapped window, searched for
  // several keys one after another as the scanners do.
  Random next{12345};
  const char alphabet[] = {'\r', '\r', '\n', '\n', 'Z', 'o', 'n', 'e', ',', '2', 'x'};
  for (int round = 0; round < 300; ++round) {
    const size_t length = round % 50 == 0 ? host::kMappedWindowSize + 5000 : next() % 400;
    std::string input;
    for (size_t i = 0; i < length; ++i) {
      input += next() % 7 == 0 ? std::string("Zone,2")
                               : std::string(1, alphabet[next() % sizeof alphabet]);
    }
    if (next() % 10 == 0) input.insert(input.size() / 2, 1, '\x1a');
    // A Ctrl-Z anywhere, and lines longer than a held one before a key.
    if (next() % 10 == 0) input.insert(next() % (input.size() + 1), 1, '\x1a');
    if (next() % 8 == 0) {
      input.insert(next() % (input.size() + 1), std::string(kCurrentLineMax + next() % 9, 'x'));
    }
    // A third of the inputs have LF line ends only, as unpacking on this host leaves them.
    if (round % 3 == 1) std::erase(input, '\r');
    for (const Source source : kSources) {
      Reader fast(input, source, 1 + next() % 97);
      Reader naive(input, source, 1 + next() % 97);
      fast.next();
      naive.next();
      // Each key with the bounds its search stops at, as the region and net searches have.
      const std::string_view noBounds[] = {""};
      const std::string_view zoneBound[] = {"Zone,"};
      const std::string_view twoBounds[] = {"ne", "e,2"};
      const std::pair<std::string_view, Prefixes> searches[] = {
          {"Zone,2", {}},        {"Zone,", {}},     {"e,2", zoneBound},
          {"Zone,2", zoneBound}, {"\n", twoBounds}, {"e,2\r", {}},
          {"Zone,2Zone,2", {}},  {"2", twoBounds},  {"Zone,2", Prefixes(noBounds, 0)},
      };
      for (const auto& [prefix, bounds] : searches) {
        const bool found = readUntilLineStartsWith(fast.reader, prefix, bounds);
        ASSERT_EQ(found, naiveReadUntil(naive, prefix, bounds))
            << "round " << round << " " << prefix << nameOf(source);
        // At the end of the input the line read last is of no interest; at a bound it is.
        const bool atBound = std::any_of(bounds.begin(), bounds.end(), [&](std::string_view b) {
          return naive.reader.currentLine.starts_with(b);
        });
        if (found || atBound) {
          ASSERT_EQ(fast.reader.currentLine, naive.reader.currentLine)
              << "round " << round << " " << prefix << nameOf(source);
        }
        if (fast.atEnd()) break;
      }
    }
  }
}

TEST(ReadNextLine, LinesAndPiecesAgreeWithTheRuleOnRandomInputs) {
  // Random texts of line ends, Ctrl-Z and letters, with lines longer than a held one and
  // inputs longer than a mapped window, read from memory at every block size up to 70 and
  // from a file and a pipe: the lines, and the lines gathered from their pieces, are the
  // rule's.
  Random next{777};
  const char alphabet[] = {'\r', '\n', '\r', '\n', 'a', ',', 'Z', '\x1a'};
  for (int round = 0; round < 60; ++round) {
    const size_t length = round % 20 == 0 ? host::kMappedWindowSize + 300 : next() % 300;
    std::string input;
    while (input.size() < length) {
      const unsigned pick = next() % 40;
      if (pick == 0) {
        input += std::string(kCurrentLineMax - 2 + next() % 5, 'l');
      } else if (pick < 8) {
        input += alphabet[next() % sizeof alphabet];
      } else if (pick == 8 && next() % 4 != 0) {
        continue;  // Ctrl-Z stays rare enough to leave lines after the start
      } else {
        input += pick % 2 == 0 ? "ab,c" : "\r\n";
      }
    }
    const std::vector<ReferenceLine> expected = referenceLines(input);
    std::vector<std::pair<Source, size_t>> readers = {{Source::file, 7}, {Source::pipe, 7}};
    if (input.size() < 1000) {
      for (size_t block = 1; block <= 70; ++block) readers.emplace_back(Source::memory, block);
    }
    for (const auto& [source, block] : readers) {
      for (const bool inPieces : {false, true}) {
        Reader reader(input, source, block);
        std::vector<std::string> lines;
        while (!reader.atEnd()) lines.push_back(inPieces ? wholeLine(reader) : reader.next());
        // The rule counts empty data as one empty line; the readers yield none.
        const size_t count = input.empty() || input[0] == '\x1a' ? 0 : expected.size();
        ASSERT_EQ(lines.size(), count) << "round " << round << nameOf(source) << " " << block;
        for (size_t i = 0; i < count; ++i) {
          const std::string_view text = expected[i].text;
          ASSERT_EQ(lines[i], inPieces ? text : text.substr(0, kCurrentLineMax))
              << "round " << round << nameOf(source) << " block " << block << " line " << i;
        }
      }
    }
  }
}

}  // namespace

namespace {

// Reads `input` by node runs where they come and line by line otherwise, beside a reading
// line by line: the runs must hold only node lines and lines of the `kinds`, complete with
// CR LF and counted by their kind, and the same lines. Gives the lines taken in runs.
unsigned runLinesAgreeWithOneByOne(const std::string& input, Source source, size_t fastBlock,
                                   size_t oneByOneBlock, const std::string& label,
                                   const RunKinds& kinds = {}) {
  Reader fast(input, source, fastBlock);
  Reader oneByOne(input, source, oneByOneBlock);
  unsigned taken = 0;
  while (!fast.atEnd()) {
    const NodeRun run = readNodeRun(fast.reader, kinds);
    if (run.lines == 0) {
      EXPECT_EQ(fast.next(), oneByOne.next()) << label;
      continue;
    }
    taken += run.lines;
    EXPECT_TRUE(run.bytes.ends_with("\r\n")) << label;
    std::string_view rest = run.bytes;
    std::string last;
    NodeRun counted;
    for (unsigned i = 0; i < run.lines; ++i) {
      const size_t end = rest.find("\r\n");
      if (end == std::string_view::npos) {
        ADD_FAILURE() << label;
        return taken;
      }
      last = rest.substr(0, end);
      EXPECT_LE(last.size(), kCurrentLineMax) << label;
      const auto* kind = std::find_if(kinds.starts, kinds.starts + kinds.count,
                                      [&](std::string_view s) { return last.starts_with(s); });
      if (last.starts_with(",")) {
        ++counted.nodes;
      } else if (kind != kinds.starts + kinds.count) {
        ++counted.ofKind[kind - kinds.starts];
      } else {
        ADD_FAILURE() << label << ": " << last << " in a run";
      }
      EXPECT_EQ(last, oneByOne.next()) << label;
      rest.remove_prefix(end + 2);
    }
    EXPECT_TRUE(rest.empty()) << label;
    EXPECT_EQ(fast.reader.currentLine, last) << label;
    EXPECT_EQ(run.nodes, counted.nodes) << label;
    for (size_t k = 0; k < kRunKindsMax; ++k) EXPECT_EQ(run.ofKind[k], counted.ofKind[k]) << label;
    if (testing::Test::HasFailure()) return taken;
  }
  EXPECT_TRUE(oneByOne.atEnd()) << label;
  return taken;
}

TEST(ReadNodeRun, YieldsTheLinesThatReadingOneByOneWould) {
  // Runs of node lines among the bytes that stop them (CR alone, bare LF, Ctrl-Z, lines
  // about the 4096 limit, node lines that end with LF alone), some inputs longer than a
  // mapped window. Whatever a run takes, reading line by line must give the same lines,
  // and the run must hold only node lines complete with CR LF.
  Random next{4242};
  const char* const pieces[] = {
      ",1,a,b\r\n", ",22,Node\r\n", "Host,2\r\n", "\r",        "\n",     ",",       "x",     "\r\n",
      ",3,lf\n",    "Host,4\n",     "Hub,5\r\n",  "Pvt,6\r\n", "Hu\r\n", "Pvt\r\n", "Hub7\n"};
  // Every other round, the run takes two kinds of line beside node lines.
  RunKinds twoKinds;
  twoKinds.starts[0] = "Hub";
  twoKinds.starts[1] = "Pvt,";
  twoKinds.count = 2;
  unsigned takenInRuns = 0;
  for (int round = 0; round < 200; ++round) {
    const size_t target = round % 40 == 0 ? host::kMappedWindowSize + 3000 : next() % 3000;
    std::string input;
    if (round % 10 == 5) {
      while (input.size() < size_t{256} * 1024) input += pieces[next() % 2];
    }
    while (input.size() < target) {
      const unsigned pick = next() % 64;
      if (pick < 40) {
        input += pieces[next() % 2];
      } else if (pick == 40) {
        input += "," + std::string(kCurrentLineMax - 2 + next() % 4, 'x') + "\r\n";
      } else if (pick == 41 && next() % 8 == 0) {
        input += '\x1a';
      } else {
        input += pieces[2 + next() % 13];
      }
    }
    // A long run with a Ctrl-Z inside: the reader looks for it only some way ahead.
    if (round % 10 == 5) input.insert(next() % input.size(), 1, '\x1a');
    for (const Source source : kSources) {
      takenInRuns += runLinesAgreeWithOneByOne(input, source, 1 + next() % 200, 1 + next() % 200,
                                               "round " + std::to_string(round),
                                               round % 2 == 0 ? twoKinds : RunKinds{});
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(takenInRuns, 1000u);
}

TEST(ReadNodeRun, StopsAtEveryOffsetAsReadingOneByOneWould) {
  // A run whose line holds, at every offset across two 64-byte blocks and up to the held
  // line's limit, a byte that stops it: a CR without its LF, a bare LF, a Ctrl-Z, a CR
  // before a Ctrl-Z, a line that is not a node line; and runs that pass every offset whole.
  const char* const stoppers[] = {"\r", "\n", "\x1a", "\r\x1a", "\r\nHost,1", "\r\n"};
  unsigned taken = 0;
  for (const std::string_view stopper : stoppers) {
    for (size_t at = 0; at < 200; ++at) {
      for (const size_t lead : {size_t{0}, size_t{3}}) {
        std::string input;
        for (size_t i = 0; i < lead; ++i) input += ",1\r\n";
        input += "," + std::string(at, 'a') + std::string(stopper) + ",b\r\n,c\r\n";
        input += std::string(128, ',') + "\r\n";
        taken += runLinesAgreeWithOneByOne(input, Source::file, 7, 7,
                                           testing::PrintToString(input.substr(0, 40)));
        if (HasFailure()) return;
      }
    }
  }
  for (const size_t length : {kCurrentLineMax - 70, kCurrentLineMax - 1, kCurrentLineMax,
                              kCurrentLineMax + 1, kCurrentLineMax + 64}) {
    const std::string input = ",1\r\n," + std::string(length - 1, 'l') + "\r\n,2\r\n";
    taken += runLinesAgreeWithOneByOne(input, Source::file, 7, 7, std::to_string(length));
  }
  EXPECT_GT(taken, 4000u);
}

// True when the line at the read position could be taken into a stretch: its line end
// lies whole in the block, before any Ctrl-Z, and is CR LF where the lines must stand.
bool nextLineFitsStretch(const LineReader& reader, bool asWritten) {
  const std::string_view rest(reader.data + reader.position, reader.end - reader.position);
  const size_t ending = rest.find_first_of("\r\n\x1a");
  if (ending == std::string_view::npos || rest[ending] == '\x1a') return false;
  const bool pairKnown = rest[ending] == '\n' || ending + 1 < rest.size();
  if (!asWritten) return pairKnown;
  return rest[ending] == '\r' && ending + 1 < rest.size() && rest[ending + 1] == '\n';
}

// Reads `input` by stretches where they come, asked for a random number of lines that end
// as they stand or in any way, and line by line otherwise, beside a reading line by line:
// a stretch holds at most the lines asked, each with its whole line end (CR LF where they
// must stand), stops short only where it must, and its lines are the lines read one by
// one. Gives the lines taken in stretches.
std::uint64_t stretchesAgreeWithOneByOne(const std::string& input, Source source, size_t block,
                                         Random& next, const std::string& label) {
  Reader fast(input, source, block);
  Reader oneByOne(input, source, 1 + next() % 100);
  const std::uint64_t mosts[] = {1, 2, 3, 10, 1000, 32767};
  std::uint64_t taken = 0;
  while (!fast.atEnd()) {
    const bool asWritten = next() % 2 == 0;
    const std::uint64_t most = mosts[next() % std::size(mosts)];
    const LineStretch stretch = readLineStretch(fast.reader, most, asWritten);
    // A stretch stops short of the lines asked only before a line that it cannot take.
    if (stretch.lines < most) {
      EXPECT_FALSE(nextLineFitsStretch(fast.reader, asWritten)) << label;
    }
    if (stretch.lines == 0) {
      EXPECT_TRUE(stretch.bytes.empty()) << label;
      EXPECT_FALSE(oneByOne.atEnd()) << label;
      EXPECT_EQ(wholeLine(fast), wholeLine(oneByOne)) << label;
      if (testing::Test::HasFailure()) return taken;
      continue;
    }
    EXPECT_LE(stretch.lines, most) << label;
    const std::vector<ReferenceLine> lines = referenceLines(stretch.bytes);
    EXPECT_EQ(lines.size(), stretch.lines) << label;
    std::string asStanding;
    for (const ReferenceLine& line : lines) {
      EXPECT_TRUE(line.ended) << label;
      EXPECT_FALSE(oneByOne.atEnd()) << label;
      EXPECT_EQ(line.text, wholeLine(oneByOne)) << label;
      (asStanding += line.text) += "\r\n";
    }
    if (asWritten) {
      EXPECT_EQ(stretch.bytes, asStanding) << label;
    }
    taken += stretch.lines;
    if (testing::Test::HasFailure()) return taken;
  }
  EXPECT_TRUE(oneByOne.atEnd()) << label;
  return taken;
}

TEST(ReadLineStretch, YieldsTheLinesThatReadingOneByOneWould) {
  // Lines ended by CR LF among CR alone, bare LF, LF CR, CR CR LF, Ctrl-Z and lines longer
  // than a held one, read at random block sizes, some inputs longer than a mapped window.
  Random next{2024};
  const char* const pieces[] = {",1,a,b\r\n", "Host,22\r\n", "\r\n", "\r",   "\n",
                                "x",          "\r\r\n",      "\n\r", ",3\n", ",4\r"};
  std::uint64_t taken = 0;
  for (int round = 0; round < 200; ++round) {
    const size_t target = round % 50 == 0 ? host::kMappedWindowSize + 3000 : next() % 3000;
    std::string input;
    while (input.size() < target) {
      const unsigned pick = next() % 64;
      if (pick < 40) {
        input += pieces[next() % 3];
      } else if (pick == 40) {
        input += std::string(kCurrentLineMax - 2 + next() % 2000, 'l') + "\r\n";
      } else if (pick == 41 && next() % 8 == 0) {
        input += '\x1a';
      } else {
        input += pieces[3 + next() % 7];
      }
    }
    const std::string label = "round " + std::to_string(round);
    for (const Source source : {Source::file, Source::memory}) {
      taken += stretchesAgreeWithOneByOne(input, source, 1 + next() % 200, next, label);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(taken, 10000u);
}

TEST(ReadLineStretch, StopsAtEveryOffsetAsReadingOneByOneWould) {
  // A line holding, at every offset across two 64-byte blocks, a byte that stops a stretch
  // or not: a CR alone, a bare LF, a Ctrl-Z, a CR before a Ctrl-Z, LF CR, and CR LF; read
  // in blocks that end at each offset too.
  const char* const stoppers[] = {"\r", "\n", "\x1a", "\r\x1a", "\n\r", "\r\n"};
  Random next{99};
  std::uint64_t taken = 0;
  for (const std::string_view stopper : stoppers) {
    for (size_t at = 0; at < 140; ++at) {
      for (const size_t lead : {size_t{0}, size_t{3}}) {
        std::string input;
        for (size_t i = 0; i < lead; ++i) input += ",1\r\n";
        input += "," + std::string(at, 'a') + std::string(stopper) + ",b\r\n,c\r\n";
        input += std::string(128, ',') + "\r\n";
        for (const size_t block : {size_t{64}, size_t{65}, 70 + at, size_t{1000}}) {
          taken += stretchesAgreeWithOneByOne(input, Source::memory, block, next,
                                              testing::PrintToString(input.substr(0, 40)));
          if (HasFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(taken, 10000u);
}

// Lines read whole through their pieces, whatever their length, by the same reading rules.
std::string wholeLine(Reader& reader) {
  std::string line;
  for (LinePiece piece{}; !piece.endsLine;) {
    piece = readLinePiece(reader.reader);
    line.append(piece.bytes);
  }
  return line;
}

TEST(ReadLinePiece, TakesLinesWhole) {
  const std::string l5000(5000, 'd');
  const std::string pipeBlock(host::kReadBlockSize - 1, 'p');
  const std::string window(host::kMappedWindowSize - 1, 'w');
  const Case cases[] = {
      {"a line longer than a held one", l5000 + "\r\nnext", {l5000, "next"}},
      {"LF, CR and CR LF mixed", "a\nb\rc\r\nd\n", {"a", "b", "c", "d"}},
      {"LF CR: a line end, then an empty line", "a\n\rb\r\n", {"a", "", "b"}},
      {"Ctrl-Z inside a line ends the data",
       "ab\x1a"
       "cd\r\n",
       {"ab"}},
      {"a CR ends a pipe's block", pipeBlock + "\r\nnext\r\n", {pipeBlock, "next"}},
      {"a CR ends a mapped window", window + "\r\nnext\r", {window, "next"}},
      {"an empty line after a CR that ends a window", window + "\r\r\nnext", {window, "", "next"}},
  };
  for (const Source source : kSources) {
    for (const Case& c : cases) {
      Reader reader(c.input, source);
      for (size_t i = 0; i < c.lines.size(); ++i) {
        ASSERT_FALSE(reader.atEnd()) << c.label << nameOf(source) << ", line " << i + 1;
        EXPECT_TRUE(wholeLine(reader) == c.lines[i])
            << c.label << nameOf(source) << ", line " << i + 1;
      }
      EXPECT_TRUE(reader.atEnd()) << c.label << nameOf(source);
    }
  }
}

}  // namespace

namespace {

// A file (on the host, across its mapped windows, or in memory) is read from any offset;
// a pipe is not.
TEST(BlockSource, AFileIsReadAtPositionsAndAPipeIsNot) {
  std::string bytes(host::kMappedWindowSize + 5000, 'x');
  for (size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<char>('a' + at % 23);
  for (const Source kind : {Source::file, Source::memory}) {
    Reader reader(bytes, kind, 4096);
    host::BlockSource& source = *reader.reader.source;
    ASSERT_EQ(source.positionedSize(), bytes.size()) << nameOf(kind);
    for (const size_t offset :
         {size_t{0}, size_t{4097}, host::kMappedWindowSize - 3, host::kMappedWindowSize + 4999}) {
      ASSERT_EQ(source.moveTo(offset), 0) << nameOf(kind);
      std::string_view block;
      ASSERT_EQ(source.readBlock(block), 0) << nameOf(kind);
      ASSERT_FALSE(block.empty()) << nameOf(kind) << " at " << offset;
      EXPECT_EQ(block, std::string_view(bytes).substr(offset, block.size()))
          << nameOf(kind) << " at " << offset;
    }
  }
  Reader pipe("Zone,1\r\n", Source::pipe);
  EXPECT_FALSE(pipe.reader.source->positionedSize().has_value());
}

}  // namespace
