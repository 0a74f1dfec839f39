/*
 * Checks how readNextLine splits an input into lines and when atEndOfInput reports the end: what
 * ends a line, the cut at 4096 characters, the Ctrl-Z that ends the data and lines that cross a
 * block or window boundary. Reader puts a string behind a descriptor and wraps the two calls, so a
 * test alternates next() and atEnd() on one RunState. The last test works without Reader and
 * checks how a failed read ends the run.
 */
#include "extract/nodelist_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "platform/process.h"
#include "run/run_state.h"

namespace {

// An input nodelist read line by line: from a file, which is mapped, or from a pipe, which
// is read block by block.
enum class Source { file, pipe };

// Owns the input's descriptor, which the destructor closes; the writer thread is started for a
// pipe and stays empty for a file.
struct Reader {
  RunState state;
  std::thread writer;
  explicit Reader(const std::string& bytes, Source source = Source::file) {
    platform::HostFile file;
    if (source == Source::file) {
      file = platform::createMemoryFile();
      platform::writeBytes(file, bytes.data(), bytes.size());
      platform::rewindFile(file);
    } else {
      int ends[2];
      if (::pipe(ends) != 0) throw std::runtime_error("pipe");
      file.descriptor = ends[0];
      // A pipe holds a limited number of bytes and nothing reads before the test calls next(), so
      // a long input written here would block. The thread has its own copy of the bytes, and
      // closing its end lets the reader see the end.
      writer = std::thread([bytes, end = ends[1]] {
        platform::writeBytes(platform::HostFile{end}, bytes.data(), bytes.size());
        ::close(end);
      });
    }
    startInput(state.files.input, file);
  }
  // Joins before the read end is closed, since writing to a pipe without a reader raises SIGPIPE.
  // A test must have read far enough for the rest to fit into the pipe, or the join waits forever.
  ~Reader() {
    if (writer.joinable()) writer.join();
    ::close(state.files.input.handle.descriptor);
  }
  std::string next() {
    readNextLine(state);
    return std::string(state.currentLine);
  }
  bool atEnd() { return atEndOfInput(state); }
};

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
      {"LF alone is an ordinary character", "a\nb\nc", {"a\nb\nc"}},
      {"LF lines up to the first CR", "a\nb\rc\r\n", {"a\nb", "c"}},
      {"CR without LF ends a line", "a\rb\r", {"a", "b"}},
      {"CR CR LF gives an empty line", "a\r\r\nb\r\n", {"a", "", "b"}},
      {"LF LF after CR: the second belongs to the next line", "a\r\n\nb\r\n", {"a", "\nb"}},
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
  for (const Source source : {Source::file, Source::pipe}) {
    const char* from = source == Source::file ? " (file)" : " (pipe)";
    for (const Case& c : cases) {
      Reader reader(c.input, source);
      for (size_t i = 0; i < c.lines.size(); ++i) {
        EXPECT_EQ(reader.next(), c.lines[i]) << c.label << from << ", line " << i + 1;
        // The end must show right after the last line, before another read: for the lines "a" and
        // "b" it is false after "a" and true after "b".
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
  for (const auto& [source, block] : {std::pair{Source::pipe, kFileBufferSize},
                                      std::pair{Source::file, platform::kMappedWindowSize}}) {
    const std::string first(block - 1, 'x');
    // With blocks of B bytes the LF stands at offset B and the y run covers B + 9 to 2B + 8, so
    // the part of that line beyond the limit is dropped across a second boundary.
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
  const std::string line = std::string(platform::kMappedWindowSize - 8, 'a') + "\r\n" + "tail\r\n";
  // The first line has 8 bytes less than a window, its CR LF adds 2 and "tail" with its line end
  // 6, so "more" opens the next window.
  Reader reader(line + "more\r\n");
  reader.next();
  EXPECT_EQ(reader.next(), "tail");
  EXPECT_FALSE(reader.atEnd());
  EXPECT_EQ(reader.state.currentLine, "tail");
  EXPECT_EQ(reader.next(), "more");
}

TEST(ReadNextLine, CtrlZInALaterBlockOrChunkEndsTheData) {
  for (const size_t before :
       {size_t{100}, size_t{70000}, kFileBufferSize + 10, platform::kMappedWindowSize + 10}) {
    for (const Source source : {Source::file, Source::pipe}) {
      // Grows by 6 bytes to the first multiple of 6 not below `before` - 10: for 100 that is 90,
      // with Ctrl-Z at offset 93. For a block size plus 10, "cut" starts within the first six
      // bytes of the second block.
      std::string text;
      while (text.size() + 10 < before) text += "line\r\n";
      Reader reader(text + "cut\x1a" + "hidden\r\nnever\r\n", source);
      std::string last;
      while (!reader.atEnd()) last = reader.next();
      EXPECT_EQ(last, "cut") << before;
    }
  }
}

TEST(ReadNextLine, AFailedReadIsReportedWithItsNumberAndPlace) {
  RunState state;
  // A descriptor opened for writing alone makes the read fail. The number 5 must reach both the
  // message and the exit status, which arrives here as a thrown ProcessExit.
  const int writeOnly = ::open("/dev/null", O_WRONLY);
  startInput(state.files.input, platform::HostFile{writeOnly});
  testing::internal::CaptureStdout();
  int status = -1;
  try {
    readNextLine(state);
  } catch (const platform::ProcessExit& end) {
    status = end.status;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Runtime error 005 at 0001:0002.\r\n");
  EXPECT_EQ(status, 5);
  ::close(writeOnly);
}

}  // namespace
