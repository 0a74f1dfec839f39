// SPDX-License-Identifier: MIT
// A power cut at any moment of a run: each name holds its old bytes or its new ones, whole,
// and the log never tells of an extract that is not there.
#include <gtest/gtest.h>

#include <memory>

#include "memory_file_system.h"
#include "nodelist_text.h"
#include "run/run_sequence.h"
#include "run/run_state.h"

namespace {

constexpr const char* kOutput = "/out/NODELIST.123";
constexpr const char* kComments = "/cmt/Nodelist.Cmt";
constexpr const char* kLog = "/log/Krel.Log";
constexpr const char* kOldOutput = "last week's extract\r\n";
constexpr const char* kOldComments = "last week's comments\r\n";

// A cut with -C and -L over last week's files, the power cut at call `cutAt` (none at 0).
MemoryFileSystem cutRun(PowerCut cut, int cutAt) {
  MemoryFileSystem fileSystem;
  fileSystem.addFile("/in/NODELIST.123", sampleNodelist());
  fileSystem.addFile(kOutput, kOldOutput);
  fileSystem.addFile(kComments, kOldComments);
  fileSystem.addFile(kLog, "an older run's record\n");
  fileSystem.cut = cut;
  fileSystem.cutAtCall = cutAt;
  auto state = std::make_unique<RunState>(fileSystem);
  // Many writes of each file.
  state->files.output.buffer.resize(64);
  state->files.comments.buffer.resize(64);
  (void)runOnState(*state, {"-I/in", "-O/out", "-Z2", "-C/cmt", "-L/log"});
  return fileSystem;
}

TEST(PowerCut, EachNameHoldsItsOldBytesOrItsNewOnesWhole) {
  const MemoryFileSystem whole = cutRun(PowerCut::none, 0);
  const std::string newOutput = whole.contents(kOutput);
  const std::string newComments = whole.contents(kComments);
  ASSERT_TRUE(newOutput.ends_with(";\r\n"));
  ASSERT_NE(newComments, kOldComments);
  ASSERT_GT(whole.calls, 20);
  for (const PowerCut cut : {PowerCut::bytes, PowerCut::namesToo}) {
    for (int at = 1; at <= whole.calls; ++at) {
      const MemoryFileSystem after = cutRun(cut, at);
      const std::string label = (cut == PowerCut::bytes ? "bytes lost, cut at call "
                                                        : "bytes and names lost, cut at call ") +
                                std::to_string(at);
      ASSERT_TRUE(after.powerCutCame()) << label;
      const std::string output = after.contents(kOutput);
      const std::string comments = after.contents(kComments);
      EXPECT_TRUE(output == kOldOutput || output == newOutput) << label << ": " << output;
      EXPECT_TRUE(comments == kOldComments || comments == newComments) << label << ": " << comments;
      // The log is appended to: a record of success tells of the new extract.
      if (after.contents(kLog).find("(exit code 0)") != std::string::npos) {
        EXPECT_EQ(output, newOutput) << label;
        EXPECT_EQ(comments, newComments) << label;
      }
    }
  }
}

}  // namespace
