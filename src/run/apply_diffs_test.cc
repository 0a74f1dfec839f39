// SPDX-License-Identifier: MIT
// --diffs in a whole run on files in memory: where each failure of the diff's and the
// result's file operations is reported, and a break pending when a result is to take its
// name.
#include "run/apply_diffs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "host/posix_forms.h"
#include "host/signals.h"
#include "memory_file_system.h"
#include "nodediff_maker.h"
#include "process_runner.h"
#include "run/run_sequence.h"
#include "run/run_state.h"

namespace {

const std::vector<std::string> kBody = {";S a list", "Zone,2,Beta", ",1,One", ",2,Two"};
const std::vector<std::string> kWeek1 = listLines(1, kBody);
const std::vector<std::string> kWeek8 = listLines(8, {";S a list", "Zone,2,Beta", ",1,One_8"});
const std::vector<std::string> kWeek15 =
    listLines(15, {";S a list", "Zone,2,Beta", ",1,One_15", ",3,Three"});
constexpr const char* kPrevious = "last week's extract\r\n";

struct DiffRunResult {
  int exitCode = -1;
  std::vector<std::string> input;  // the names /in holds afterwards
  std::string output;              // what /out/NODELIST.015 holds
  std::string week8;               // what /in/NODELIST.008 holds
};

// A run of `-Z2 --diffs` on /in holding week 1 and the diffs to weeks 8 and 15; the
// previous extract of week 15 in /out.
DiffRunResult runDiffs(const std::vector<MemoryFileSystem::Fault>& faults,
                       const std::function<void(FileCall, const std::string&)>& onCall = {},
                       const std::function<void(MemoryFileSystem&)>& prepare = {}) {
  MemoryFileSystem files;
  files.blockSize = 16;
  files.addFile("/in/NODELIST.001", listFile(kWeek1));
  files.addFile("/in/NODEDIFF.008", makeNodediffText(kWeek1, kWeek8));
  files.addFile("/in/NODEDIFF.015", makeNodediffText(kWeek8, kWeek15));
  files.addFile("/out/NODELIST.015", kPrevious);
  files.faults = faults;
  files.onCall = onCall;
  if (prepare) prepare(files);
  RunState state(files);
  DiffRunResult result;
  result.exitCode = runOnState(state, {"-Z2", "-I/in", "-O/out", "--diffs"});
  result.input = files.listDirectory("/in");
  result.output = files.contents("/out/NODELIST.015");
  result.week8 = files.contents("/in/NODELIST.008");
  return result;
}

const std::vector<std::string> kSource = {"NODEDIFF.008", "NODEDIFF.015", "NODELIST.001"};
const std::vector<std::string> kWithWeek8 = {"NODEDIFF.008", "NODEDIFF.015", "NODELIST.001",
                                             "NODELIST.008"};

TEST(RunDiffs, TheWholeChainGivesTheCut) {
  const DiffRunResult result = runDiffs({});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.input, (std::vector<std::string>{"NODEDIFF.008", "NODEDIFF.015", "NODELIST.001",
                                                    "NODELIST.008", "NODELIST.015"}));
  EXPECT_EQ(result.week8, listFile(kWeek8));
  EXPECT_TRUE(result.output.starts_with(kWeek15[0] + "\r\n")) << result.output;
  EXPECT_NE(result.output.find("\r\nZone,2,Beta\r\n,1,One_15\r\n,3,Three\r\n"), std::string::npos)
      << result.output;
}

// Runs the diffs with one fault: the report on the standard output, its number the exit
// code; the files are the caller's to check.
DiffRunResult runFailingDiffs(const MemoryFileSystem::Fault& fault, const std::string& report) {
  testing::internal::CaptureStdout();
  DiffRunResult result = runDiffs({fault});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), report);
  EXPECT_EQ(result.exitCode, std::stoi(report.substr(14, 3)));
  return result;
}

TEST(RunDiffs, EveryFileOperationThatFailsEndsWithItsNumberAndLocation) {
  // Each diff is opened twice: for its first line, then to be applied; so is the list.
  // The second diff fails: the first one's result stays, the previous extract too.
  const struct {
    MemoryFileSystem::Fault fault;
    const char* report;
  } cases[] = {
      {{"/in/NODEDIFF.015", FileCall::open, 2, EACCES}, "Runtime error 005 at 0005:0001.\n"},
      {{"/in/NODEDIFF.015", FileCall::read, 8, EIO}, "Runtime error 162 at 0005:0002.\n"},
      {{"/in/NODEDIFF.015", FileCall::close, 2, EIO}, "Runtime error 162 at 0005:0004.\n"},
      {{"/in/NODELIST.008", FileCall::read, 3, EIO}, "Runtime error 162 at 0001:0002.\n"},
      {{"/in/NODELIST.015", FileCall::create, 1, EROFS}, "Runtime error 150 at 0006:0001.\n"},
      {{"/in/NODELIST.015", FileCall::write, 1, ENOSPC}, "Runtime error 101 at 0006:0003.\n"},
      {{"/in/NODELIST.015", FileCall::sync, 1, EIO}, "Runtime error 162 at 0006:0004.\n"},
      {{"/in/NODELIST.015", FileCall::close, 1, EIO}, "Runtime error 162 at 0006:0004.\n"},
      {{"/in/NODELIST.015", FileCall::rename, 1, EACCES}, "Runtime error 005 at 0006:0004.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    const DiffRunResult result = runFailingDiffs(c.fault, c.report);
    EXPECT_EQ(result.input, kWithWeek8);
    EXPECT_EQ(result.week8, listFile(kWeek8));
    EXPECT_EQ(result.output, kPrevious);
  }
}

TEST(RunDiffs, EveryFailureOfDiscoveryAndOfTheResultsNamesEndsTheRunWhereItCame) {
  // The listing, the look at each candidate and at each result's name, the candidates'
  // first lines and the directory sync that completes a result's rename: none is passed
  // over. The first diff fails here, so nothing new stays in /in.
  const struct {
    MemoryFileSystem::Fault fault;
    const char* report;
  } cases[] = {
      // The input directory is listed once to choose the list, then for the diffs.
      {{"/in", FileCall::list, 2, EIO}, "Runtime error 162 at 0005:0001.\n"},
      {{"/in/NODEDIFF.008", FileCall::examine, 1, EIO}, "Runtime error 162 at 0005:0001.\n"},
      {{"/in/NODEDIFF.008", FileCall::examine, 1, EACCES}, "Runtime error 005 at 0005:0001.\n"},
      {{"/in/NODEDIFF.008", FileCall::open, 1, EIO}, "Runtime error 162 at 0005:0001.\n"},
      {{"/in/NODEDIFF.008", FileCall::read, 1, EIO}, "Runtime error 162 at 0005:0002.\n"},
      {{"/in/NODELIST.001", FileCall::read, 1, EIO}, "Runtime error 162 at 0001:0002.\n"},
      {{"/in/NODELIST.008", FileCall::examine, 1, EIO}, "Runtime error 162 at 0006:0001.\n"},
      {{"/in/NODELIST.008", FileCall::examine, 1, ENOSPC}, "Runtime error 101 at 0006:0001.\n"},
      {{"/in/NODELIST.008", FileCall::examine, 1, host::kQuotaExceeded},
       "Runtime error 101 at 0006:0001.\n"},
      {{"/in/NODELIST.008", FileCall::examine, 1, EINTR}, "Runtime error 005 at 0006:0001.\n"},
      {{"/in/NODELIST.008", FileCall::examine, 1, EACCES}, "Runtime error 005 at 0006:0001.\n"},
      {{"/in", FileCall::sync, 1, EIO}, "Runtime error 162 at 0006:0004.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    const DiffRunResult result = runFailingDiffs(c.fault, c.report);
    EXPECT_EQ(result.input, kSource);
    EXPECT_EQ(result.output, kPrevious);
  }
}

TEST(RunDiffs, AFailedReadIsReportedWithTheHostsOwnWordsForIt) {
  // Words other than the usual ones for the number, wherever the read comes: a diff's first
  // line, the diff or the list while a diff is applied.
  const struct {
    MemoryFileSystem::Fault fault;
    const char* line;
  } cases[] = {
      {{"/in/NODEDIFF.008", FileCall::read, 1, EISDIR},
       "krelnl: cannot read /in/NODEDIFF.008: Is a directory (exit 5)\n"},
      {{"/in/NODEDIFF.015", FileCall::read, 8, EISDIR},
       "krelnl: cannot read /in/NODEDIFF.015: Is a directory (exit 5)\n"},
      {{"/in/NODELIST.008", FileCall::read, 3, ENOTDIR},
       "krelnl: cannot read /in/NODELIST.008: Not a directory (exit 3)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    (void)runDiffs({c.fault});
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST(RunDiffs, AnInputThatChangesWhileItIsReadFailsAtItsRead) {
  // Another process writes the diff, or the list it applies to, between two of the run's
  // reads: the run ends at that file's read, the first result kept, the previous extract
  // too.
  // The second diff is opened for its first line, then to be applied.
  const struct {
    const char* path;
    int opens;  // before the one whose reading sees the change
    const char* report;
  } cases[] = {
      {"/in/NODEDIFF.015", 2, "Runtime error 162 at 0005:0002.\n"},
      {"/in/NODELIST.008", 1, "Runtime error 162 at 0001:0002.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    testing::internal::CaptureStdout();
    const DiffRunResult result = runDiffs({}, {}, [&c](MemoryFileSystem& files) {
      files.onCall = [&files, &c, opens = 0, reads = 0](FileCall call,
                                                        const std::string& name) mutable {
        if (name != c.path) return;
        if (call == FileCall::open) ++opens;
        if (call == FileCall::read && opens == c.opens && ++reads == 2) {
          files.changeFile(name, files.contents(name) + "\r\n");
        }
      };
    });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report);
    EXPECT_EQ(result.exitCode, 162);
    EXPECT_EQ(result.input, kWithWeek8);
    EXPECT_EQ(result.output, kPrevious);
  }
}

TEST(RunDiffs, ABreakPendingWhenAResultIsToTakeItsNameEndsTheRunThere) {
  // Pressed as the second result is closed: it never takes its name, its temporary file
  // goes, and the first result stays.
  EXPECT_EXIT(
      {
        host::installRunSignals();
        const DiffRunResult result = runDiffs({}, [](FileCall call, const std::string& name) {
          if (call == FileCall::close && name == "/in/NODELIST.015") pressCtrlC();
        });
        std::exit(result.exitCode == 255 && result.input == kWithWeek8 &&
                          result.week8 == listFile(kWeek8) && result.output == kPrevious
                      ? 0
                      : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
