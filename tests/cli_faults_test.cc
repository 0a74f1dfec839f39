// SPDX-License-Identifier: MIT
// Hostile input, full devices and breaks: every one ends with its documented code and
// message, the input nodelist stays as it was, and nothing is written outside the output
// and comments directories.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "nodelist_text.h"
#include "process_runner.h"
#include "terminal_harness.h"

namespace {

// Every file below a directory with its size and modification time, to show what a run
// changed.
std::map<std::string, std::pair<uintmax_t, long>> snapshot(const std::string& root) {
  std::map<std::string, std::pair<uintmax_t, long>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    files[entry.path().string().substr(root.size())] = {
        static_cast<uintmax_t>(info.st_size),
        static_cast<long>(info.st_mtim.tv_nsec + info.st_mtime * 1000000000L)};
  }
  return files;
}

class Faults : public testing::Test {
 protected:
  TempDir temp;
  std::string inputPath;
  std::string inputBytes;
  std::map<std::string, std::pair<uintmax_t, long>> before;

  void SetUp() override {
    makeDirectory(temp / "in");
    makeDirectory(temp / "out");
    makeDirectory(temp / "cmt");
  }
  // Last week's extract and comments file, which every failed run must leave as they are.
  void putPrevious() {
    writeFile(temp / "out/NODELIST.123", kPreviousOutput);
    writeFile(temp / "cmt/Nodelist.Cmt", kPreviousComments);
  }
  void expectPreviousKept() {
    EXPECT_EQ(readFile(temp / "out/NODELIST.123"), kPreviousOutput);
    EXPECT_EQ(readFile(temp / "cmt/Nodelist.Cmt"), kPreviousComments);
    EXPECT_EQ(names(temp / "out"), std::vector<std::string>{"NODELIST.123"})
        << "temporary file left";
    EXPECT_EQ(names(temp / "cmt"), std::vector<std::string>{"Nodelist.Cmt"})
        << "temporary file left";
  }
  static std::vector<std::string> names(const std::string& directory) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  static constexpr const char* kPreviousOutput = "last week's extract\r\n";
  static constexpr const char* kPreviousComments = "last week's comments\r\n";
  void putInput(const std::string& bytes) {
    inputPath = temp / "in/NODELIST.123";
    inputBytes = bytes;
    writeFile(inputPath, bytes);
    before = snapshot(temp.path);
  }
  // The input is as it was, and only out/ and cmt/ changed.
  void expectOnlyOutputsChanged() {
    if (!inputBytes.empty()) {
      EXPECT_EQ(readFile(inputPath), inputBytes);
    }
    auto after = snapshot(temp.path);
    for (auto* side : {&before, &after}) {
      std::erase_if(*side, [](const auto& file) {
        const std::string& path = file.first;
        return path == "/out" || path == "/cmt" || path.starts_with("/out/") ||
               path.starts_with("/cmt/");
      });
    }
    EXPECT_EQ(after, before) << "a file outside out/ and cmt/ changed";
  }
};

TEST_F(Faults, DeviceFullInTheMiddleOfTheOutput) {
  std::string input = crlf({"h", "Zone,1"});
  for (int node = 0; node < 50000; ++node) input += ",1,a node of the zone\r\n";
  putInput(input);
  putPrevious();
  const CommandRun run = runKrelnl({"-Z1", "-Iin", "-Oout", "-Ccmt"}, temp.path, 300000);
  EXPECT_EQ(run.exitCode, 101);
  EXPECT_EQ(run.standardOutput, "Runtime error 101 at 0002:0003.\n");
  expectPreviousKept();
  expectOnlyOutputsChanged();
}

TEST_F(Faults, DeviceFullWhileTheTrailerIsWritten) {
  putInput(crlf({"h", "Zone,1", ",1", ",2"}));
  putPrevious();
  const std::string complete = crlf({"h", ";", "Zone,1", ",1", ",2", ";"});
  const CommandRun run =
      runKrelnl({"-Z1", "-Iin", "-Oout"}, temp.path, static_cast<long>(complete.size() - 3));
  EXPECT_EQ(run.exitCode, 101);
  EXPECT_EQ(run.standardOutput, "Runtime error 101 at 0002:0003.\n");
  expectPreviousKept();
  expectOnlyOutputsChanged();
}

TEST_F(Faults, CommentsDeviceFullWhenClosing) {
  putInput(crlf({";A head", "Zone,1", ";A one", ";S two", ",1"}));
  putPrevious();
  const CommandRun run = runKrelnl({"-Z1", "-Iin", "-Oout", "-Ccmt"}, temp.path, 12);
  // The output nodelist is 24 bytes and is closed first, so its own write fails first.
  EXPECT_EQ(run.exitCode, 101);
  EXPECT_EQ(run.standardOutput, "Runtime error 101 at 0002:0003.\n");
  const CommandRun comments = runKrelnl({"-Z1", "-Iin", "-Oout", "-Ccmt", "-1"}, temp.path, 20);
  EXPECT_EQ(comments.exitCode, 101);
  EXPECT_EQ(comments.standardOutput, "Runtime error 101 at 0003:0003.\n");
  expectPreviousKept();
  expectOnlyOutputsChanged();
}

TEST_F(Faults, ALineOfOneMebibyteIsCutAndTheRunGoesOn) {
  const std::string huge = "," + std::string(1 << 20, 'x');
  putInput(crlf({"h", "Zone,1", huge, ",2", "Zone,2"}));
  const CommandRun run = runKrelnl({"-Z1", "-Iin", "-Oout", "-S"}, temp.path);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(readFile(temp / "out/NODELIST.123"),
            crlf({"h", ";", "Zone,1", huge.substr(0, 4096), ",2", ";"}));
  expectOnlyOutputsChanged();
}

TEST_F(Faults, AnInputBeyondFourGibibytesWithTheZoneAtItsEnd) {
  // A hole of 4.5 GiB (read as NUL bytes, one long line) puts the zone past every 32-bit offset.
  const std::string head = crlf({"h", "Zone,1", ",1"});
  const std::string tail = "\r\n" + crlf({"Zone,2,far", ",7"});
  inputPath = temp / "in/NODELIST.123";
  const int file = ::open(inputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  const off_t far = (off_t{9} << 29) + 12345;
  ASSERT_EQ(::pwrite(file, tail.data(), tail.size(), far), static_cast<ssize_t>(tail.size()));
  ::close(file);
  before = snapshot(temp.path);
  const CommandRun run = runKrelnl({"-Z2", "-Iin", "-Oout"}, temp.path);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(readFile(temp / "out/NODELIST.123"), crlf({"h", ";", "Zone,2,far", ",7", ";"}));
  struct stat info {};
  ::stat(inputPath.c_str(), &info);
  EXPECT_EQ(info.st_size, far + static_cast<off_t>(tail.size()));
  expectOnlyOutputsChanged();
}

TEST_F(Faults, ThousandsOfEntriesInTheInputDirectory) {
  for (int i = 0; i < 3000; ++i) writeFile(temp / ("in/other" + std::to_string(i) + ".txt"), "");
  for (int day = 1; day <= 2000; ++day) {
    writeFile(
        temp / ("in/NODELIST." + std::string(day % 3 == 0 ? "X" : "") + std::to_string(day % 999)),
        crlf({"h", "Zone,1", ",1"}));
  }
  before = snapshot(temp.path);
  const CommandRun run = runKrelnl({"-Z1", "-Iin", "-Oout"}, temp.path);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp / "out"), {}), 1);
  expectOnlyOutputsChanged();
}

TEST_F(Faults, NoReportedFailureIsASuccess) {
  putInput(crlf({"h", "Zone,1", ",1"}));
  const struct {
    std::vector<std::string> words;
    int exitCode;
  } cases[] = {
      {{"-Z1", "-Iin", "-Oout"}, 0},
      {{"-Z9", "-Iin", "-Oout"}, 3},
      {{"-R1", "-Iin", "-Oout"}, 2},
      {{"-Z1", "-Iin", "-Oin"}, 2},
      {{"-Z1", "-Icmt", "-Oout"}, 1},
      {{"-Z1", "-Iin", "-Onowhere"}, 3},
      {{"-Z1", "-Iin", "-Oout", "-Cnowhere"}, 3},
  };
  for (const auto& c : cases) {
    const CommandRun run = runKrelnl(c.words, temp.path);
    EXPECT_EQ(run.exitCode, c.exitCode) << testing::PrintToString(c.words);
    // Only a failed file operation writes a report; a missing zone ends through the
    // common exit with its message on the screen.
    const bool fileFailure = c.exitCode == 3 && c.words[0] != "-Z9";
    EXPECT_EQ(run.standardOutput.empty(), !fileFailure) << testing::PrintToString(c.words);
  }
  expectOnlyOutputsChanged();
}

// Writes an input of `head`, a hole of 4 GiB (read as NUL bytes, one long line that is cut)
// and `tail`: a run over it takes a second or two and draws nothing meanwhile.
void writeInputWithAHole(const std::string& path, const std::string& head,
                         const std::string& tail) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(::pwrite(file, tail.data(), tail.size(), off_t{1} << 32),
            static_cast<ssize_t>(tail.size()));
  ::close(file);
}

TEST_F(Faults, ACtrlCBeforeTheNamesAreTakenKeepsThePreviousExtract) {
  // Without -U the run draws nothing between the chosen files (or the statistics) and its
  // final message: a break during the cut, or during --check-crc's read to the end, is
  // still pending when the files are about to take their names, and ends the run there.
  const struct {
    const char* label;
    std::vector<std::string> words;
    bool holeInTheZone;   // else after it, where only --check-crc reads
    const char* pressAt;  // the text drawn last before the long read
  } cases[] = {
      {"the cut", {"-Z1"}, true, "Output Nodelist"},
      {"the cut with -S", {"-Z1", "-S"}, true, "Output Nodelist"},
      {"--check-crc's read to the end", {"-Z1", "-S", "--check-crc"}, false, "Total Privates"},
  };
  for (const auto& c : cases) {
    const std::string body = crlf({"Zone,1", ",1"}) + (c.holeInTheZone ? "" : crlf({"Zone,2"}));
    const std::string tail = "\r\n" + crlf({",2", "Zone,3", ",1"});
    writeInputWithAHole(temp / "in/NODELIST.123", crlf({"h : 00000"}) + body + ",3,", tail);
    // A sound list, that would take its names: its header carries its body's CRC, which a
    // check of the list with a wrong one tells.
    if (!c.holeInTheZone) {
      const CommandRun check = runKrelnl({"-Z1", "--check-crc", "-Iin", "-Oout"}, temp.path);
      const size_t at = check.standardError.find("body ");
      ASSERT_NE(at, std::string::npos) << check.standardError;
      char crc[6];
      (void)std::snprintf(crc, sizeof crc, "%05lu", std::stoul(check.standardError.substr(at + 5)));
      writeInputWithAHole(temp / "in/NODELIST.123",
                          crlf({std::string("h : ") + crc}) + body + ",3,", tail);
    }
    before = snapshot(temp.path);
    putPrevious();
    std::vector<std::string> words = c.words;
    words.insert(words.end(), {"-Iin", "-Oout", "-Ccmt"});
    TerminalSession* session = startInTerminal(words, temp.path);
    ASSERT_TRUE(waitForText(session, c.pressAt)) << c.label;
    typeKeys(session, "\x03");
    const TerminalScreen screen = finishInTerminal(session);
    EXPECT_EQ(screen.exitCode, 255) << c.label;
    EXPECT_EQ(screen.rows[22], "") << c.label << ": no final message";
    EXPECT_EQ(screen.cursorRow, 24) << c.label;
    EXPECT_EQ(screen.cursorColumn, 1) << c.label;
    EXPECT_TRUE(std::any_of(screen.rows.begin(), screen.rows.end(), [](const std::string& row) {
      return row.ends_with("^C");
    })) << c.label;
    expectPreviousKept();
    expectOnlyOutputsChanged();
  }
}

TEST_F(Faults, AMappedInputThatShrinksEndsThroughTheRunsEndWithItsRecord) {
  const std::string input = temp / "in/NODELIST.123";
  writeInputWithAHole(input, crlf({"h", "Zone,1", ",1"}), "\r\n" + crlf({",2", "Zone,2"}));
  makeDirectory(temp / "log");
  putPrevious();
  TerminalOptions options;
  options.standardErrorPath = temp / "log/stderr";
  TerminalSession* session =
      startInTerminal({"-Z1", "-Iin", "-Oout", "-Ccmt", "-Llog"}, temp.path, options);
  ASSERT_TRUE(waitForText(session, "Output Nodelist"));
  readFor(session, std::chrono::milliseconds(200));  // the input is open and mapped
  ASSERT_EQ(::truncate(input.c_str(), 1 << 20), 0);
  const TerminalScreen screen = finishInTerminal(session);
  EXPECT_EQ(screen.exitCode, 162);
  EXPECT_EQ(screen.rows[15], "Runtime error 162 at 0001:0002.") << screenText(screen);
  const std::string log = readFile(temp / "log/Krel.Log");
  EXPECT_TRUE(log.ends_with(" end: Runtime error 162 at 0001:0002. (exit code 162)\n")) << log;
  EXPECT_NE(log.find(" output: " + temp / "out/NODELIST.123 (kept its previous bytes)\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(readFile(temp / "log/stderr"),
            "krelnl: cannot read " + input +
                ": the file could not be read where it was mapped (exit 162)\n");
  expectPreviousKept();
}

// This host's name as the program's temporary names carry it.
std::string temporaryHostName() {
  char text[256] = {};
  ::gethostname(text, sizeof text - 1);
  std::string name(text);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  }
  return name.substr(0, 64);
}

TEST_F(Faults, AKilledRunsTemporaryFilesAreRemovedByTheNextRun) {
  putPrevious();
  // An input of 64 GiB, all but its first lines a hole: the run reads it for seconds.
  const std::string input = temp / "in/NODELIST.123";
  writeFile(input, crlf({";A head", "Zone,1", ",1,a node"}));
  std::filesystem::resize_file(input, std::uintmax_t{64} << 30);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    if (::chdir(temp.path.c_str()) != 0) ::_exit(126);
    const int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(nothing, STDOUT_FILENO);
    ::execl(KRELNL_BINARY, KRELNL_BINARY, "-Z1", "-Iin", "-Oout", "-Ccmt", nullptr);
    ::_exit(127);
  }
  // The run is killed while it reads and writes.
  for (int wait = 0;
       wait < 500 && (names(temp / "out").size() < 2 || names(temp / "cmt").size() < 2); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(names(temp / "out").size(), 2u) << "the killed run left its temporary file";
  ASSERT_EQ(names(temp / "cmt").size(), 2u);
  writeFile(input, crlf({";A head", "Zone,1", ",1,a node"}));
  // Temporaries that a live run may still rename stay: one locked by its writer, one of a
  // live process of this host; one of a process that ended goes.
  const std::string host = temporaryHostName();
  const std::string locked = temp / "out/.NODELIST.123.krelnl-elsewhere-1-0";
  const std::string live =
      temp / ("out/.NODELIST.123.krelnl-" + host + "-" + std::to_string(::getpid()) + "-0");
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, &status, 0);
  const std::string stale =
      temp / ("cmt/.Nodelist.Cmt.krelnl-" + host + "-" + std::to_string(ended) + "-3");
  for (const std::string& path : {locked, live, stale}) writeFile(path, "partial");
  const int holder = ::open(locked.c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);
  const CommandRun run = runKrelnl({"-Z1", "-Iin", "-Oout", "-Ccmt"}, temp.path);
  ::close(holder);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(
      names(temp / "out"),
      (std::vector<std::string>{std::filesystem::path(locked).filename().string(),
                                std::filesystem::path(live).filename().string(), "NODELIST.123"}));
  EXPECT_EQ(names(temp / "cmt"), std::vector<std::string>{"Nodelist.Cmt"});
}

TEST_F(Faults, CtrlZAndControlBytesInProgressValues) {
  putInput(
      std::string("h\r\nZone,\x1b[31m,x\r\nRegion,\x1b]0;pwned\x07,x\r\nHost,12\x1a,x\r\n", 49));
  // The zone is asked for by its bytes: an empty -Z is refused.
  const TerminalScreen screen = runInTerminal({"-Z\x1b[31m", "-U", "-Iin", "-Oout"}, temp.path);
  EXPECT_EQ(screen.exitCode, 0) << "the Ctrl-Z ends the data inside the zone";
  EXPECT_EQ(screen.rows[2].substr(screen.rows[2].find("Zone   : ") + 9), "\xe2\x86\x90[31m");
  EXPECT_EQ(screen.rows[3].substr(screen.rows[3].find("Region : ") + 9), "\xe2\x86\x90]0;p");
  EXPECT_TRUE(screen.rows[4].ends_with("Host   :")) << "Host,12 without a comma shows nothing";
  EXPECT_TRUE(onlyCursorAndClearSequences(screen.rawOutput));
  EXPECT_TRUE(screen.stateChanges.empty());
  expectOnlyOutputsChanged();
}

}  // namespace
