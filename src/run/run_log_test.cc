// SPDX-License-Identifier: MIT
#include "run/run_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>

#include "host/signals.h"
#include "memory_file_system.h"
#include "nodelist_text.h"
#include "process_runner.h"
#include "records/text.h"
#include "run/run_sequence.h"
#include "run/run_state.h"

namespace {

struct LoggedRun {
  int exitCode = -1;
  std::string log;
  std::string output;
};

constexpr const char* kLog = "/log/Krel.Log";
constexpr const char* kOutput = "/out/NODELIST.123";

// A run in memory on the sample in /in, with /out and /log to write to, at 12:00 on the
// day of the clock.
LoggedRun runLogged(const std::vector<std::string>& words,
                    const std::function<void(MemoryFileSystem&)>& prepare = {}) {
  MemoryFileSystem fileSystem;
  fileSystem.addFile("/in/NODELIST.123", sampleNodelist());
  fileSystem.addDirectory("/out");
  fileSystem.addDirectory("/log");
  fileSystem.addDirectory("/empty");
  if (prepare) prepare(fileSystem);
  auto state = std::make_unique<RunState>(fileSystem);
  LoggedRun run;
  run.exitCode = runOnState(*state, words);
  run.log = fileSystem.contents(kLog);
  run.output = fileSystem.contents(kOutput);
  return run;
}

std::string stamped(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (const std::string_view line : lines) (text += "2026-12-22 12:00:00 ") += line, text += "\n";
  return text;
}

constexpr std::string_view kZoneTwoCounts =
    "counts: nodes 4, regions 2, hosts 2, hubs 1, down 0, hold 0, privates 1";
constexpr std::string_view kNoCounts =
    "counts: nodes 0, regions 0, hosts 0, hubs 0, down 0, hold 0, privates 0";

constexpr std::string_view kNoFieldEnd =
    "end: Nodelist CRC Error: /in/NODELIST.123 fails its CRC: the header has no CRC, body 51578 "
    "(exit code 8)";

constexpr std::string_view kTooOldEnd =
    "end: Nodelist Is Out Of Date: NODELIST.123 is 233 days old, more than --max-age=232 (exit "
    "code 7)";

TEST(RunLog, EveryEndOfARunIsRecorded) {
  const auto fullOutput = [](MemoryFileSystem& files) {
    files.faults = {{kOutput, FileCall::write, 1, ENOSPC}};
  };
  const struct {
    const char* label;
    std::vector<std::string> words;
    std::function<void(MemoryFileSystem&)> prepare;
    int exitCode;
    std::string log;
  } cases[] = {
      {"extracted",
       {"-I/in", "-O/out", "-Z2", "-L/log"},
       {},
       0,
       stamped({"run: -I/in -O/out -Z2 -L/log", "input: /in/NODELIST.123",
                "output: /out/NODELIST.123", kZoneTwoCounts,
                "end: -=> Nodelist Krelped, Hacked & Slashed Succesfully <=- (exit code 0)"})},
      {"no nodelist",
       {"-I/empty", "-O/out", "-Z2", "-L/log"},
       {},
       1,
       stamped({"run: -I/empty -O/out -Z2 -L/log", kNoCounts,
                "end: Input Nodelist Not Found In Specifed Directory (exit code 1)"})},
      {"an invalid selection",
       {"-O/out", "-R2", "-L/log"},
       {},
       2,
       stamped({"run: -O/out -R2 -L/log", kNoCounts,
                "end: Invalid Options on -Z -R -N (exit code 2)"})},
      {"equal directories",
       {"-I/in", "-O/in/", "-Z2", "-L/log"},
       {},
       2,
       stamped({"run: -I/in -O/in/ -Z2 -L/log", kNoCounts,
                "end: Error 2 - Input Nodelist And Output Nodelist Directories Must Be "
                "Different (exit code 2)"})},
      {"a premature end",
       {"-I/in", "-O/out", "-Z9", "-L/log"},
       [](MemoryFileSystem& files) { files.addFile(kOutput, "previous\r\n"); },
       3,
       stamped({"run: -I/in -O/out -Z9 -L/log", "input: /in/NODELIST.123",
                "output: /out/NODELIST.123 (kept its previous bytes)", kNoCounts,
                "end: Premature End Of File: zone 9 not found in /in/NODELIST.123 (exit code 3)"})},
      {"a list without a CRC field",
       {"-I/in", "-O/out", "-Z2", "--check-crc", "-L/log"},
       {},
       8,
       stamped({"run: -I/in -O/out -Z2 --check-crc -L/log", "input: /in/NODELIST.123",
                "output: /out/NODELIST.123 (not written)", kZoneTwoCounts, kNoFieldEnd})},
      {"a failure report",
       {"-I/in", "-O/out", "-Z2", "-L/log"},
       fullOutput,
       101,
       stamped({"run: -I/in -O/out -Z2 -L/log", "input: /in/NODELIST.123",
                "output: /out/NODELIST.123 (not written)", kZoneTwoCounts,
                "end: Runtime error 101 at 0002:0003. (exit code 101)"})},
      // Day 123 of the time stamp's year, 2026, is 233 days before the clock's day.
      {"a list too old: the extract kept",
       {"-I/in", "-O/out", "-Z2", "--max-age=232", "-L/log"},
       {},
       7,
       stamped({"run: -I/in -O/out -Z2 --max-age=232 -L/log", "input: /in/NODELIST.123",
                "output: /out/NODELIST.123 (holds the new bytes)", kZoneTwoCounts, kTooOldEnd})},
      {"a list just young enough",
       {"-I/in", "-O/out", "-Z2", "--max-age=233", "-L/log"},
       {},
       0,
       stamped({"run: -I/in -O/out -Z2 --max-age=233 -L/log", "input: /in/NODELIST.123",
                "output: /out/NODELIST.123", kZoneTwoCounts,
                "end: -=> Nodelist Krelped, Hacked & Slashed Succesfully <=- (exit code 0)"})},
      {"no diff applies",
       {"-I/in", "-O/out", "-Z2", "--diffs", "-L/log"},
       [](MemoryFileSystem& files) {
         files.addFile("/in/NODEDIFF.130", ";A another list\r\nD1\r\n");
         files.addFile("/in/nodediff.137", ";A yet another\r\nD1\r\n");
         files.addFile("/in/NODEDIFF.TXT", "no day number: no candidate\r\n");
       },
       0,
       stamped({"run: -I/in -O/out -Z2 --diffs -L/log",
                "diffs: none applies to /in/NODELIST.123 (2 candidates left alone)",
                "input: /in/NODELIST.123", "output: /out/NODELIST.123", kZoneTwoCounts,
                "end: -=> Nodelist Krelped, Hacked & Slashed Succesfully <=- (exit code 0)"})},
      {"no diff at all",
       {"-I/in", "-O/out", "-Z2", "--diffs", "-L/log"},
       {},
       0,
       stamped({"run: -I/in -O/out -Z2 --diffs -L/log",
                "diffs: none applies to /in/NODELIST.123 (0 candidates left alone)",
                "input: /in/NODELIST.123", "output: /out/NODELIST.123", kZoneTwoCounts,
                "end: -=> Nodelist Krelped, Hacked & Slashed Succesfully <=- (exit code 0)"})},
      {"-L alone: the current directory",
       {"-I/in", "-O/out", "-Z2", "-L"},
       [](MemoryFileSystem& files) { files.workingDirectory = "/log"; },
       0,
       stamped({"run: -I/in -O/out -Z2 -L", "input: /in/NODELIST.123", "output: /out/NODELIST.123",
                kZoneTwoCounts,
                "end: -=> Nodelist Krelped, Hacked & Slashed Succesfully <=- (exit code 0)"})},
  };
  for (const auto& c : cases) {
    const LoggedRun run = runLogged(c.words, c.prepare);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.label;
    EXPECT_EQ(run.log, c.log) << c.label;
  }
}

// A diff that cannot be read ends the run with its failure: that is no week without a diff.
TEST(RunLog, AFaultAmongTheDiffsIsNotLoggedAsNoneApplying) {
  const LoggedRun run =
      runLogged({"-I/in", "-O/out", "-Z2", "--diffs", "-L/log"}, [](MemoryFileSystem& files) {
        files.addFile("/in/NODEDIFF.130", ";A another list\r\nD1\r\n");
        files.faults = {{"/in/NODEDIFF.130", FileCall::open, 1, EACCES}};
      });
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_TRUE(run.log.ends_with(" end: Runtime error 005 at 0005:0001. (exit code 5)\n"))
      << run.log;
  EXPECT_EQ(run.log.find("none applies"), std::string::npos) << run.log;
}

TEST(EscapeControlBytes, ControlBytesBecomeHexAndEveryOtherByteStays) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"/srv/fido/out", "/srv/fido/out"},
      {"out\n2026-01-01 00:00:00 end: forged", "out\\x0A2026-01-01 00:00:00 end: forged"},
      {"\x1b[2J\r\t", "\\x1B[2J\\x0D\\x09"},
      {std::string("\0\x1f\x7f", 3), "\\x00\\x1F\\x7F"},
      {"a\\x41 \x80\xff", "a\\x41 \x80\xff"},  // a backslash and bytes from 128 on stay
  };
  for (const auto& c : cases) EXPECT_EQ(escapeControlBytes(c.text), c.escaped) << c.text;
}

TEST(RunLog, TwoRunsAppendAndARunWithoutLWritesNothing) {
  const LoggedRun run =
      runLogged({"-I/in", "-O/out", "-Z2", "-L/log"}, [](MemoryFileSystem& files) {
        files.addFile(kLog, "kept\n");
        files.clock = "2026-12-21 23:59:59";
      });
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.log.starts_with("kept\n2026-12-21 23:59:59 run: -I/in -O/out -Z2 -L/log\n"));
  EXPECT_EQ(runLogged({"-I/in", "-O/out", "-Z2"}).log, "");
}

TEST(RunLog, ALogThatCannotBeOpenedEndsTheRunAtOnce) {
  const LoggedRun run = runLogged({"-I/in", "-O/out", "-Z2", "-L/nowhere"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.output, "");
  // Before the selection is checked, too.
  EXPECT_EQ(runLogged({"-O/out", "-R2", "-L/nowhere"}).exitCode, 3);
}

TEST(RunLog, AFailedWriteOfTheLogIsItsOwnFailureButTheExtractStays) {
  const LoggedRun full =
      runLogged({"-I/in", "-O/out", "-Z2", "-L/log"}, [](MemoryFileSystem& files) {
        files.faults = {{kLog, FileCall::write, 1, ENOSPC}};
      });
  EXPECT_EQ(full.exitCode, 101);
  EXPECT_TRUE(full.output.ends_with(";\r\n"));
  const LoggedRun closing =
      runLogged({"-I/in", "-O/out", "-Z2", "-L/log"}, [](MemoryFileSystem& files) {
        files.faults = {{kLog, FileCall::close, 1, EIO}};
      });
  EXPECT_EQ(closing.exitCode, 162);
  // A run that already ends with a failure report keeps its number.
  const LoggedRun both =
      runLogged({"-I/in", "-O/out", "-Z2", "-L/log"}, [](MemoryFileSystem& files) {
        files.faults = {{kOutput, FileCall::write, 1, EACCES}, {kLog, FileCall::write, 1, ENOSPC}};
      });
  EXPECT_EQ(both.exitCode, 5);
}

TEST(RunLog, ABreakIsRecorded) {
  EXPECT_EXIT(
      {
        host::installRunSignals();
        const LoggedRun run =
            runLogged({"-I/in", "-O/out", "-Z2", "-L/log"}, [](MemoryFileSystem& files) {
              files.onCall = [](FileCall call, const std::string&) {
                if (call == FileCall::rename) pressCtrlC();
              };
            });
        std::exit(run.exitCode == 255 && run.log.ends_with(" end: break (exit code 255)\n") ? 0
                                                                                            : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
