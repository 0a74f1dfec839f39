// SPDX-License-Identifier: MIT
#include "run/run_end.h"

#include <gtest/gtest.h>

#include <memory>

#include "memory_file_system.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "test_references.h"

namespace {

TEST(RuntimeErrorText, NumberAndLocation) {
  EXPECT_EQ(runtimeErrorText({3, FileRole::output, FileOperation::open, {}, {}}),
            "Runtime error 003 at 0002:0001.\n");
  EXPECT_EQ(runtimeErrorText({101, FileRole::comments, FileOperation::write, {}, {}}),
            "Runtime error 101 at 0003:0003.\n");
  EXPECT_EQ(runtimeErrorText({162, FileRole::input, FileOperation::read, {}, {}}),
            "Runtime error 162 at 0001:0002.\n");
  EXPECT_EQ(outOfMemoryText(), "Runtime error 203 at 0000:0000.\n");
}

// Each outcome carried out by the one end on a state without nodelist files and with the
// log open: its exit status, the log's end line, the standard error's line (nobody sees a
// screen here) and what the screen or the standard output shows come from there alone.
TEST(EndRun, EachOutcomeHasItsStatusItsRecordAndItsLastWords) {
  const std::string blank(80, ' ');
  const FileFailure missingDirectory{
      3, FileRole::output, FileOperation::open, {}, "No such file or directory"};
  RunOutcome outOfDate{EndedBy::outOfDate, {}};
  outOfDate.ageDays = 21;
  const struct {
    const char* label;
    RunOutcome outcome;
    int status;
    const char* end;
    std::string row1;   // where the cursor stood: the equal-directories message, "^C"
    std::string row23;  // the final message
    const char* report;
    const char* errorLine;
  } cases[] = {
      {"invalid options",
       {EndedBy::invalidOptions, {}},
       2,
       "Invalid Options on -Z -R -N",
       blank,
       "                         Invalid Options on -Z -R -N",
       "",
       "krelnl: zone, region and net must be given as -Z, -Z -R or -Z -R -N (exit 2)\n"},
      {"equal directories",
       {EndedBy::equalDirectories, {}},
       2,
       "Error 2 - Input Nodelist And Output Nodelist Directories Must Be Different",
       " Error 2 - Input Nodelist And Output Nodelist Directories Must Be Different",
       blank,
       "",
       "krelnl: input and output directories are the same: /fido/in/ (exit 2)\n"},
      {"no nodelist",
       {EndedBy::noNodelist, {}},
       1,
       "Input Nodelist Not Found In Specifed Directory",
       blank,
       "                Input Nodelist Not Found In Specifed Directory",
       "",
       "krelnl: no nodelist in /fido/in/ (exit 1)\n"},
      {"extracted",
       {EndedBy::extraction, {}},
       0,
       "-=> Nodelist Krelped, Hacked & Slashed Succesfully <=-",
       blank,
       "            -=> Nodelist Krelped, Hacked & Slashed Succesfully <=-",
       "",
       ""},
      {"premature end",
       {EndedBy::prematureEnd, {}},
       3,
       "Premature End Of File: zone 2 region 99 not found in /fido/in/NODELIST.122",
       blank,
       "                            Premature End Of File",
       "",
       "krelnl: zone 2 region 99 not found in /fido/in/NODELIST.122 (exit 3)\n"},
      {"CRC error",
       {EndedBy::crcError, {}, 12345},
       8,
       "Nodelist CRC Error: /fido/in/NODELIST.122 fails its CRC: header 22374, body 12345",
       blank,
       "                              Nodelist CRC Error",
       "",
       "krelnl: /fido/in/NODELIST.122 fails its CRC: header 22374, body 12345 (exit 8)\n"},
      {"nodediff fails",
       {EndedBy::nodediffFails, {}},
       9,
       "Nodediff Does Not Apply: /fido/in/NODEDIFF.129 (nodediff.129) does not apply to "
       "NODELIST.122: C195 beyond the end of NODELIST.122",
       blank,
       "                           Nodediff Does Not Apply",
       "",
       "krelnl: /fido/in/NODEDIFF.129 (nodediff.129) does not apply to NODELIST.122: C195 "
       "beyond the end of NODELIST.122 (exit 9)\n"},
      {"out of date", outOfDate, 7,
       "Nodelist Is Out Of Date: NODELIST.122 is 21 days old, more than --max-age=14", blank,
       "                           Nodelist Is Out Of Date", "",
       "krelnl: NODELIST.122 is 21 days old, more than --max-age=14 (exit 7)\n"},
      {"file failure",
       {EndedBy::fileFailure, missingDirectory},
       3,
       "Runtime error 003 at 0002:0001.",
       blank,
       blank,
       "Runtime error 003 at 0002:0001.\n",
       "krelnl: cannot create /fido/out/NODELIST.122: No such file or directory (exit 3)\n"},
      {"break", {EndedBy::userBreak, {}}, 255, "break", "^C", blank, "", ""},
  };
  for (const auto& c : cases) {
    MemoryFileSystem fileSystem;
    fileSystem.addDirectory("/log");
    auto state = std::make_unique<RunState>(fileSystem);
    state->settings.logDir = "/log\\";
    state->settings.inputDir = "/fido/in\\";
    state->settings.outputDir = "/fido/out\\";
    state->settings.zoneText = "2";
    state->settings.regionText = "99";
    state->settings.selectionLevel = 6;
    // Only the end that tells of it: an extract would be dated otherwise.
    if (c.outcome.endedBy == EndedBy::outOfDate) state->settings.maxAgeDays = 14;
    state->nodelist.file = state->nodelist.name = "NODELIST.122";
    state->files.headerCrc = 22374;
    state->diffs.failedPath = "/fido/in/NODEDIFF.129";
    state->diffs.failedMember = "nodediff.129";
    state->diffs.failedOn = "NODELIST.122";
    state->diffs.reason = "C195 beyond the end of NODELIST.122";
    openRunLog(*state, "-Z2");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const ExitStatus status = endRun(*state, c.outcome);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errorLine) << c.label;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report) << c.label;
    EXPECT_EQ(status, c.status) << c.label;
    EXPECT_EQ(exitStatus(c.outcome), c.status) << c.label;
    const std::string log = fileSystem.contents("/log/Krel.Log");
    const std::string endLine =
        " end: " + std::string(c.end) + " (exit code " + std::to_string(c.status) + ")\n";
    EXPECT_TRUE(log.ends_with(endLine)) << c.label << ": " << log;
    EXPECT_EQ(rowText(state->console.screen, 1), c.row1 + std::string(80 - c.row1.size(), ' '))
        << c.label;
    EXPECT_EQ(rowText(state->console.screen, 23), c.row23 + std::string(80 - c.row23.size(), ' '))
        << c.label;
  }
}

// The log's output line tells what the name holds once a run has ended: previous bytes only
// where the name held a file before the run.
TEST(EndRun, TheOutputLineSaysWhatTheNameHolds) {
  const FileFailure commentsRename{5, FileRole::comments, FileOperation::close, {}, {}};
  const struct {
    const char* label;
    RunOutcome outcome;
    bool previous;
    bool replaced;
    bool putBack;
    const char* note;
  } cases[] = {
      {"a complete extract", {EndedBy::extraction, {}}, true, true, false, ""},
      {"a failure before the names",
       {EndedBy::prematureEnd, {}},
       true,
       false,
       false,
       " (kept its previous bytes)"},
      {"a failure before the names, none before",
       {EndedBy::prematureEnd, {}},
       false,
       false,
       false,
       " (not written)"},
      {"put back when the comments file failed",
       {EndedBy::fileFailure, commentsRename},
       true,
       false,
       true,
       " (kept its previous bytes: put back when the comments file could not take its name)"},
      {"removed when the comments file failed",
       {EndedBy::fileFailure, commentsRename},
       false,
       false,
       true,
       " (not written: removed when the comments file could not take its name)"},
      {"not put back",
       {EndedBy::fileFailure, commentsRename},
       true,
       true,
       false,
       " (holds the new bytes)"},
      {"out of date: the extract kept",
       {EndedBy::outOfDate, {}},
       true,
       true,
       false,
       " (holds the new bytes)"},
  };
  for (const auto& c : cases) {
    MemoryFileSystem fileSystem;
    fileSystem.addDirectory("/log");
    fileSystem.addDirectory("/out");
    if (c.previous) fileSystem.addFile("/out/NODELIST.122", "previous\r\n");
    auto state = std::make_unique<RunState>(fileSystem);
    state->settings.logDir = "/log\\";
    state->settings.outputDir = "/out\\";
    state->nodelist.file = state->nodelist.name = "NODELIST.122";
    state->files.output.holdsNewBytes = c.replaced;
    state->files.outputPutBack = c.putBack;
    openRunLog(*state, "-Z2");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    endRun(*state, c.outcome);
    (void)testing::internal::GetCapturedStdout();
    (void)testing::internal::GetCapturedStderr();
    const std::string log = fileSystem.contents("/log/Krel.Log");
    EXPECT_NE(log.find(" output: /out/NODELIST.122" + std::string(c.note) + "\n"),
              std::string::npos)
        << c.label << ": " << log;
  }
}

}  // namespace
