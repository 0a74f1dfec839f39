// SPDX-License-Identifier: MIT
#include "run/run_end.h"

#include <gtest/gtest.h>

#include <memory>

#include "memory_file_system.h"
#include "run/run_log.h"
#include "run/run_state.h"

namespace {

TEST(RuntimeErrorText, NumberAndLocation) {
  EXPECT_EQ(runtimeErrorText({3, FileRole::output, FileOperation::open}),
            "Runtime error 003 at 0002:0001.\n");
  EXPECT_EQ(runtimeErrorText({101, FileRole::comments, FileOperation::write}),
            "Runtime error 101 at 0003:0003.\n");
  EXPECT_EQ(runtimeErrorText({162, FileRole::input, FileOperation::read}),
            "Runtime error 162 at 0001:0002.\n");
  EXPECT_EQ(outOfMemoryText(), "Runtime error 203 at 0000:0000.\n");
}

// Each outcome carried out by the one end on a state without nodelist files and with the
// log open: its exit status, the log's end line and what the screen or the standard output
// shows come from there alone.
TEST(EndRun, EachOutcomeHasItsStatusItsRecordAndItsLastWords) {
  const std::string blank(80, ' ');
  const struct {
    const char* label;
    RunOutcome outcome;
    int status;
    const char* end;
    std::string row1;   // where the cursor stood: the equal-directories message, "^C"
    std::string row23;  // the final message
    const char* report;
  } cases[] = {
      {"invalid options",
       {EndedBy::invalidOptions, {}},
       2,
       "Invalid Options on -Z -R -N",
       blank,
       "                         Invalid Options on -Z -R -N",
       ""},
      {"equal directories",
       {EndedBy::equalDirectories, {}},
       2,
       "Error 2 - Input Nodelist And Output Nodelist Directories Must Be Different",
       " Error 2 - Input Nodelist And Output Nodelist Directories Must Be Different",
       blank,
       ""},
      {"no nodelist",
       {EndedBy::noNodelist, {}},
       1,
       "Input Nodelist Not Found In Specifed Directory",
       blank,
       "                Input Nodelist Not Found In Specifed Directory",
       ""},
      {"extracted",
       {EndedBy::extraction, {}},
       0,
       "-=> Nodelist Krelped, Hacked & Slashed Succesfully <=-",
       blank,
       "            -=> Nodelist Krelped, Hacked & Slashed Succesfully <=-",
       ""},
      {"premature end",
       {EndedBy::prematureEnd, {}},
       3,
       "Premature End Of File",
       blank,
       "                            Premature End Of File",
       ""},
      {"CRC error",
       {EndedBy::crcError, {}},
       8,
       "Nodelist CRC Error",
       blank,
       "                              Nodelist CRC Error",
       ""},
      {"file failure",
       {EndedBy::fileFailure, {101, FileRole::output, FileOperation::write}},
       101,
       "Runtime error 101 at 0002:0003.",
       blank,
       blank,
       "Runtime error 101 at 0002:0003.\n"},
      {"break", {EndedBy::userBreak, {}}, 255, "break", "^C", blank, ""},
  };
  for (const auto& c : cases) {
    MemoryFileSystem fileSystem;
    fileSystem.addDirectory("/log");
    auto state = std::make_unique<RunState>(fileSystem);
    state->settings.logDir = "/log\\";
    openRunLog(*state, "-Z2");
    testing::internal::CaptureStdout();
    const ExitStatus status = endRun(*state, c.outcome);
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

}  // namespace
