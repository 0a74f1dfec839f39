// SPDX-License-Identifier: MIT
// Where a run meets the operating system: signals, the terminal's foreground and settings,
// missing descriptors, limits of memory and file size, FIFOs that nobody opens or reads. Every run
// ends in bounded time, gives its documented exit code, leaves the terminal's settings and
// the previous extract as they were and the input unchanged.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "held_pipe.h"
#include "nodelist_text.h"
#include "process_runner.h"
#include "terminal_harness.h"

namespace {

using std::chrono::milliseconds;

const std::string kSample = sampleNodelist();
// SetUp puts these bytes under the output's name, so a failed run can be shown to have left the
// earlier extract in place.
const std::string kPrevious = "last week's extract\r\n";

// Zone 2 of the sample as the output holds it.
std::string zoneTwo() {
  const auto& lines = sampleLines();
  std::string text = lines[1] + "\r\n";
  for (int line = 6; line <= 16; ++line) {
    if (lines[line].starts_with("Zone,") || lines[line].starts_with("Region,") ||
        lines[line].starts_with("Host,")) {
      text += ";\r\n";
    }
    text += lines[line] + "\r\n";
  }
  return text + ";\r\n";
}

class Edges : public testing::Test {
 protected:
  TempDir temp;
  // What the input file must still hold at the end of a test. A test that wants another input sets
  // both through putInput(), or TearDown() reports a change.
  std::string inputBytes = kSample;

  void SetUp() override {
    makeDirectory(temp / "in");
    makeDirectory(temp / "out");
    makeDirectory(temp / "elsewhere");
    writeFile(temp / "in/NODELIST.123", inputBytes);
    writeFile(temp / "out/NODELIST.123", kPrevious);
  }
  void TearDown() override {
    EXPECT_TRUE(readFile(temp / "in/NODELIST.123") == inputBytes) << "the input changed";
    for (const auto& entry : std::filesystem::directory_iterator(temp / "out")) {
      EXPECT_FALSE(entry.path().filename().string().starts_with('.'))
          << "a temporary file was left: " << entry.path();
    }
  }
  void putInput(const std::string& bytes) {
    inputBytes = bytes;
    writeFile(temp / "in/NODELIST.123", bytes);
  }
  // The comments file (-Ccmt) as a FIFO that the test reads, the zone's comments larger
  // than a pipe: the run waits on its writes until the test reads them.
  int heldComments() {
    putInput(listLargerThanAPipe());
    makeDirectory(temp / "cmt");
    return holdPipe(temp / "cmt/Nodelist.Cmt");
  }
  // Zone 2 of the input as a run that nothing holds writes it.
  std::string plainExtract() {
    EXPECT_EQ(runKrelnl({"-Z2", "-Iin", "-Oelsewhere"}, temp.path).exitCode, 0);
    return readFile(temp / "elsewhere/NODELIST.123");
  }
  // The sample and last week's extract again, after a test that held the output.
  void restoreInput() {
    putInput(kSample);
    std::filesystem::remove(temp / "out/NODELIST.123");
    writeFile(temp / "out/NODELIST.123", kPrevious);
  }
  std::string output() { return readFile(temp / "out/NODELIST.123"); }
  // Runs `command` under /bin/sh in the test's directory, no terminal.
  CommandRun shell(const std::string& command) {
    return runProgram("/bin/sh", {"-c", command}, temp.path);
  }
  static std::string krelnl() { return KRELNL_BINARY; }
};

bool screenIsBlank(const TerminalScreen& screen) {
  for (const std::string& row : screen.rows) {
    // Only an empty string counts as blank, so a row drawn with spaces that the harness kept would
    // fail the check.
    if (!row.empty()) return false;
  }
  return true;
}

TEST_F(Edges, ARunStartedInTheBackgroundDrawsNothingAndFinishes) {
  TerminalOptions options;
  // A background process that changes the terminal's settings is normally stopped by SIGTTOU, so
  // exit code 0 and a complete extract show that the run kept its hands off them.
  options.background = true;
  TerminalSession* session = startInTerminal({"-Z2", "-S", "-Iin", "-Oout"}, temp.path, options);
  readFor(session, milliseconds(300));
  EXPECT_TRUE(terminalEchoes(session)) << "the terminal's settings are left alone";
  const TerminalScreen screen = finishInTerminal(session);
  EXPECT_EQ(screen.exitCode, 0) << "not stopped by its terminal";
  EXPECT_TRUE(screenIsBlank(screen));
  EXPECT_EQ(output(), zoneTwo());
}

TEST_F(Edges, ARunPutIntoTheBackgroundFinishesWithoutBeingStopped) {
  const int reader = heldComments();
  const std::string expected = plainExtract();
  TerminalOptions options;
  options.job = true;
  TerminalSession* session =
      startInTerminal({"-Z2", "-U", "-S", "-Iin", "-Oout", "-Ccmt"}, temp.path, options);
  ASSERT_TRUE(waitForText(session, "Comments File"));
  takeForeground(session);
  readFor(session, milliseconds(100));
  (void)drainPipe(reader);
  const TerminalScreen screen = finishInTerminal(session);
  EXPECT_EQ(screen.exitCode, 0) << "neither stopped nor hung by its terminal";
  EXPECT_TRUE(output() == expected);
  EXPECT_EQ(screen.rows[14], "Comments File   : cmt/Nodelist.Cmt")
      << "nothing drawn over the shell that has the terminal";
  restoreInput();
}

TEST_F(Edges, AFileSizeLimitFailsTheWriteInsteadOfKillingTheRun) {
  std::string input = crlf({"h", "Zone,2"});
  // Each line is 21 bytes, so the zone is 420,000 bytes against a limit of 100 * 512 = 51,200.
  for (int node = 0; node < 20000; ++node) input += ",1,a node of zone 2\r\n";
  putInput(input);
  // ulimit -f counts blocks of 512 bytes: 100 of them are far less than the zone.
  const CommandRun run = shell("ulimit -f 100; exec " + krelnl() + " -Z2 -Iin -Oout");
  // Writing past the limit raises SIGXFSZ, which kills a process by default. Code 101 shows that
  // the run saw a failed write instead; `exec` puts the run in the shell's place, so the code is
  // its own.
  EXPECT_EQ(run.exitCode, 101);
  EXPECT_EQ(run.standardOutput, "Runtime error 101 at 0002:0003.\n");
  EXPECT_EQ(output(), kPrevious);
}

TEST_F(Edges, AReportToAClosedPipeIsLostAndTheExitCodeStands) {
  // The read end is closed before the fork, so no process holds it and a write to the pipe raises
  // SIGPIPE or fails with EPIPE.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const pid_t child = ::fork();
  // setsid() leaves the child without a controlling terminal. Codes 126 and 127 mark a failed
  // chdir or exec, apart from the code 3 expected of the run.
  if (child == 0) {
    ::setsid();
    ::dup2(ends[1], STDOUT_FILENO);
    if (::chdir(temp.path.c_str()) != 0) ::_exit(126);
    ::execl(KRELNL_BINARY, KRELNL_BINARY, "-Z2", "-Iin", "-Onope", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST_F(Edges, MissingStandardDescriptorsAreNotTakenByANodelist) {
  // The output is written through a link, so that it is the file that would take the
  // place of the standard output; the comments directory is missing, so a report follows.
  std::filesystem::remove(temp / "out/NODELIST.123");
  // A link's relative target is resolved from the directory that holds the link, here out/, so the
  // extract lands in elsewhere/.
  ASSERT_EQ(::symlink("../elsewhere/extract", (temp / "out/NODELIST.123").c_str()), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    // With descriptors 0 and 1 closed, the next files opened would get those numbers, since open()
    // returns the lowest free one. A nodelist on descriptor 1 would then receive whatever is
    // printed.
    if (::chdir(temp.path.c_str()) != 0) ::_exit(126);
    ::close(STDIN_FILENO);
    ::close(STDOUT_FILENO);
    ::execl(KRELNL_BINARY, KRELNL_BINARY, "-Z2", "-Iin", "-Oout", "-Cnope/x",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(readFile(temp / "elsewhere/extract").find("Runtime error"), std::string::npos);
}

TEST_F(Edges, ABreakWhileAFileOperationWaitsEndsTheRunAtOnce) {
  makeDirectory(temp / "cmt");
  const struct {
    const char* label;
    const char* fifo;  // made a FIFO
    bool held;         // opened by the test, which never reads
  } cases[] = {
      {"the comments file's open waits for a reader", "cmt/Nodelist.Cmt", false},
      {"the output's open waits for a reader", "out/NODELIST.123", false},
      // The pipe takes part of a write, and the rest waits for room that never comes.
      {"the comments file's write waits for its reader", "cmt/Nodelist.Cmt", true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(temp / "out/NODELIST.123");
    putInput(listLargerThanAPipe());
    int reader = -1;
    if (c.held) {
      writeFile(temp / "out/NODELIST.123", kPrevious);
      reader = holdPipe(temp / c.fifo);
      ASSERT_GE(reader, 0);
    } else {
      ASSERT_EQ(::mkfifo((temp / c.fifo).c_str(), 0600), 0);
    }
    TerminalSession* session = startInTerminal({"-Z2", "-U", "-Iin", "-Oout", "-Ccmt"}, temp.path);
    ASSERT_TRUE(waitForText(session, "Output Nodelist")) << c.label;
    readFor(session, milliseconds(100));
    typeKeys(session, "\x03");
    EXPECT_TRUE(waitForText(session, "^C", milliseconds(5000))) << c.label;
    const TerminalScreen screen = finishInTerminal(session);
    if (reader >= 0) ::close(reader);
    std::filesystem::remove(temp / c.fifo);
    EXPECT_EQ(screen.exitCode, 255) << c.label;
    EXPECT_TRUE(screen.echoes) << c.label;
    if (c.held) {
      EXPECT_EQ(output(), kPrevious) << c.label;
    }
  }
  restoreInput();
}

TEST_F(Edges, TerminatingSignalsRestoreTheTerminalAndRemoveTheTemporaryFiles) {
  // The comments file is held, so that the output's temporary file is there when the run
  // waits.
  makeDirectory(temp / "cmt");
  putInput(listLargerThanAPipe());
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    const int reader = holdPipe(temp / "cmt/Nodelist.Cmt");
    TerminalSession* session = startInTerminal({"-Z2", "-U", "-Iin", "-Oout", "-Ccmt"}, temp.path);
    ASSERT_TRUE(waitForText(session, "Output Nodelist"));
    readFor(session, milliseconds(100));
    EXPECT_FALSE(terminalEchoes(session)) << "echo is off while the run draws";
    signalProgram(session, signal);
    const TerminalScreen screen = finishInTerminal(session);
    ::close(reader);
    EXPECT_EQ(screen.exitCode, 1000 + signal) << "the signal's usual effect";
    EXPECT_TRUE(screen.echoes) << signal;
    EXPECT_EQ(std::pair(screen.cursorColumn, screen.cursorRow), std::pair(1, 24))
        << signal << ": the shell's prompt goes below the screen";
    EXPECT_EQ(output(), kPrevious) << signal;
  }
  restoreInput();
}

TEST_F(Edges, AResizedTerminalShowsTheModelFromItsTopLeftCorner) {
  const TerminalScreen model = runInTerminal({"-Z2", "-U", "-S", "-Iin", "-Oout"}, temp.path);
  ASSERT_EQ(model.exitCode, 0);
  for (const auto& [columns, rows] : {std::pair{100, 30}, std::pair{60, 20}}) {
    // The run waits in the output's open, for a reader, while the terminal is resized.
    std::filesystem::remove(temp / "out/NODELIST.123");
    ASSERT_EQ(::mkfifo((temp / "out/NODELIST.123").c_str(), 0600), 0);
    TerminalSession* session = startInTerminal({"-Z2", "-U", "-S", "-Iin", "-Oout"}, temp.path);
    ASSERT_TRUE(waitForText(session, "Output Nodelist"));
    resizeTerminal(session, columns, rows);
    readFor(session, milliseconds(100));
    EXPECT_EQ(drainPipeAt(temp / "out/NODELIST.123"), zoneTwo());
    const TerminalScreen screen = finishInTerminal(session);
    EXPECT_EQ(screen.exitCode, 0);
    ASSERT_EQ(screen.rows.size(), static_cast<size_t>(rows));
    for (int row = 0; row < std::min(rows, 25); ++row) {
      std::string visible = model.rows[row].substr(0, columns);
      while (!visible.empty() && visible.back() == ' ') visible.pop_back();
      EXPECT_EQ(screen.rows[row], visible) << columns << "x" << rows << " row " << row + 1;
    }
    for (int row = 25; row < rows; ++row) EXPECT_EQ(screen.rows[row], "") << row + 1;
  }
  restoreInput();
}

TEST_F(Edges, TooLittleMemoryEndsWithItsOwnReportAndARefusedMappingReadsInBlocks) {
  // The smallest address space in which the program starts at all, found here rather than
  // fixed: the libraries it links decide it.
  const auto versionStarts = [&](long kibibytes) {
    const CommandRun run = shell("ulimit -v " + std::to_string(kibibytes) + "; exec " + krelnl() +
                                 " --version 2>/dev/null");
    return run.exitCode == 0 && run.standardOutput == "KrelNl v2.00\n";
  };
  long low = 1024;
  long high = 1 << 20;
  // The address sanitizer reserves terabytes at start: its builds cannot run in a limit.
  if (!versionStarts(high))
    GTEST_SKIP() << "this build does not start within 1 GiB of address space";
  while (high - low > 16) {
    const long middle = (low + high) / 2;
    (versionStarts(middle) ? high : low) = middle;
  }
  // An input larger than a mapped window, so that mapping it needs 2 MiB.
  std::string input = crlf({"h", "Zone,2"});
  while (input.size() < (size_t{5} << 20)) input += ",1,a node of zone 2 with a longer line\r\n";
  putInput(input);
  const std::string expected = "h\r\n;\r\n" + input.substr(3) + ";\r\n";
  const struct {
    long extra;  // KiB above the smallest start
    bool completes;
  } cases[] = {{32, false}, {1536, true}, {16384, true}};
  for (const auto& c : cases) {
    writeFile(temp / "out/NODELIST.123", kPrevious);
    const CommandRun run = shell("ulimit -v " + std::to_string(high + c.extra) + "; exec " +
                                 krelnl() + " -Z2 -Iin -Oout");
    if (c.completes) {
      EXPECT_EQ(run.exitCode, 0) << c.extra << " KiB: " << run.standardOutput;
      EXPECT_TRUE(output() == expected) << c.extra;
    } else {
      EXPECT_EQ(run.exitCode, 203) << c.extra;
      EXPECT_EQ(run.standardOutput, "Runtime error 203 at 0000:0000.\n") << c.extra;
      EXPECT_EQ(output(), kPrevious) << c.extra;
    }
  }
  // Between those, memory runs out at every step of the run in turn (the listing of the
  // input among them): each run completes or ends with the report, never with another end.
  for (long extra = 0; extra <= 1536; extra += 16) {
    writeFile(temp / "out/NODELIST.123", kPrevious);
    const CommandRun run = shell("ulimit -v " + std::to_string(high + extra) + "; exec " +
                                 krelnl() + " -Z2 -Iin -Oout");
    if (run.exitCode == 0) {
      EXPECT_TRUE(output() == expected) << extra;
      continue;
    }
    EXPECT_EQ(run.exitCode, 203) << extra << " KiB: " << run.standardOutput;
    EXPECT_EQ(run.standardOutput, "Runtime error 203 at 0000:0000.\n") << extra;
    EXPECT_EQ(output(), kPrevious) << extra;
  }
}

TEST_F(Edges, AnIgnoredCtrlCStaysIgnored) {
  const int reader = heldComments();
  const std::string expected = plainExtract();
  TerminalOptions options;
  options.interruptIgnored = true;
  TerminalSession* session =
      startInTerminal({"-Z2", "-U", "-Iin", "-Oout", "-Ccmt"}, temp.path, options);
  ASSERT_TRUE(waitForText(session, "Comments File"));
  readFor(session, milliseconds(100));
  typeKeys(session, "\x03");
  readFor(session, milliseconds(300));
  (void)drainPipe(reader);
  const TerminalScreen screen = finishInTerminal(session);
  EXPECT_EQ(screen.exitCode, 0);
  EXPECT_TRUE(output() == expected);
  restoreInput();
}

TEST_F(Edges, CtrlZGivesTheTerminalBackAndGoingOnTakesItAgain) {
  // The run waits in the output's open, for a reader, while it is stopped and goes on.
  const TerminalScreen model = runInTerminal({"-Z2", "-U", "-Iin", "-Oout"}, temp.path);
  std::filesystem::remove(temp / "out/NODELIST.123");
  ASSERT_EQ(::mkfifo((temp / "out/NODELIST.123").c_str(), 0600), 0);
  TerminalOptions options;
  options.job = true;
  TerminalSession* session = startInTerminal({"-Z2", "-U", "-Iin", "-Oout"}, temp.path, options);
  ASSERT_TRUE(waitForText(session, "Output Nodelist"));
  EXPECT_FALSE(terminalEchoes(session));
  typeKeys(session, "\x1a");
  bool echoes = false;
  for (int attempt = 0; attempt < 100 && !echoes; ++attempt) {
    readFor(session, milliseconds(20));
    echoes = terminalEchoes(session);
  }
  EXPECT_TRUE(echoes) << "stopped, the run gives the terminal its settings back";
  EXPECT_EQ(cursorNow(session), std::pair(1, 24)) << "stopped, the prompt goes below the screen";
  signalProgram(session, SIGCONT);
  bool quiet = false;
  for (int attempt = 0; attempt < 100 && !quiet; ++attempt) {
    readFor(session, milliseconds(20));
    quiet = !terminalEchoes(session);
  }
  EXPECT_TRUE(quiet) << "going on, it turns the echo off again";
  const std::string written = drainPipeAt(temp / "out/NODELIST.123");
  const TerminalScreen screen = finishInTerminal(session);
  EXPECT_EQ(screen.exitCode, 0);
  EXPECT_EQ(written, zoneTwo());
  EXPECT_EQ(screen.rows, model.rows) << "the screen drawn again";
  EXPECT_TRUE(screen.echoes);
  restoreInput();
}

}  // namespace
