// SPDX-License-Identifier: MIT
#include "run/run_sequence.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <tuple>

#include "archives/archive_reader.h"
#include "host/posix_forms.h"
#include "host/signals.h"
#include "memory_extraction.h"
#include "nodelist_text.h"
#include "process_runner.h"
#include "run/command_line.h"
#include "test_references.h"
#include "vocabulary/file_roles.h"

namespace {

// A zone with comment lines between its nodes, so that both files take several writes of
// the small buffers below.
std::string commentedZone() {
  std::string text = crlf({";A header", "Zone,2,Beta"});
  for (int node = 1; node <= 40; ++node) {
    text += crlf({";A comment " + std::to_string(node), "," + std::to_string(node) + ",Board"});
  }
  return text + crlf({"Zone,3,Gamma"});
}

enum class Kept { nothing, start, whole };

TEST(RunFailures, AnExportThatFailsEndsAtItsLocationAndLeavesEveryPreviousFile) {
  RunSettings settings;
  settings.zoneText = "2";
  settings.selectionLevel = 4;
  settings.jsonPath = "/out/cut.json";
  settings.csvPath = "/out/cut.csv";
  settings.binkdPath = "/out/cut.binkd";
  // Its nodes a binkp mailer calls, so that each export has lines to write.
  std::string input = commentedZone();
  for (size_t at = 0; (at = input.find(",Board\r\n", at)) != std::string::npos; ++at) {
    input.replace(at, 6, ",b.example.org,T,S,-Unpublished-,300,IBN");
  }
  MemoryFiles files;
  const ExtractionResult good = extractInMemory(input, settings, files);
  ASSERT_EQ(good.exitCode, 0);
  EXPECT_EQ(good.outputDirectory,
            (std::vector<std::string>{"NODELIST.001", "cut.binkd", "cut.csv", "cut.json"}));
  files.previousOutput = "last week's extract\r\n";
  const struct {
    FileCall call;
    int hostError;
    const char* number;
    const char* operation;
  } failures[] = {
      {FileCall::create, EROFS, "150", "0001"},
      {FileCall::write, ENOSPC, "101", "0003"},
      {FileCall::sync, EIO, "162", "0004"},
      {FileCall::rename, EIO, "162", "0004"},
  };
  for (const auto& [path, role] : {std::pair{settings.jsonPath, FileRole::json},
                                   {settings.csvPath, FileRole::csv},
                                   {settings.binkdPath, FileRole::binkd}}) {
    for (const auto& failure : failures) {
      const std::string report = "Runtime error " + std::string(failure.number) + " at 000" +
                                 std::to_string(static_cast<unsigned>(role)) + ":" +
                                 failure.operation + ".\n";
      files.faults = {{path, failure.call, 1, failure.hostError}};
      testing::internal::CaptureStdout();
      const ExtractionResult result = extractInMemory(input, settings, files);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), report) << path;
      EXPECT_EQ(result.outputName, files.previousOutput) << report;
      EXPECT_EQ(result.outputDirectory, std::vector<std::string>{"NODELIST.001"}) << report;
    }
  }
}

TEST(RunFailures, EveryFileOperationThatFailsEndsWithItsNumberAndLocation) {
  // Each failure ends the run with its report; what was written stays under a temporary
  // name that is removed, and the previous extract and comments file keep their bytes.
  struct Case {
    const char* path;
    FileCall call;
    int count;
    int hostError;
    const char* report;  // its number is the exit code
    Kept output;         // what the run had written when it ended
    Kept comments;
    bool outputReplaced = false;
    MemoryFileSystem::Fault alsoFails{};  // a second fault, where its path is not empty
  };
  const Case cases[] = {
      {kMemoryInput, FileCall::open, 1, EACCES, "Runtime error 005 at 0001:0001.\n", Kept::nothing,
       Kept::nothing},
      {kMemoryInput, FileCall::read, 2, EIO, "Runtime error 162 at 0001:0002.\n", Kept::start,
       Kept::start},
      {kMemoryInput, FileCall::close, 1, EIO, "Runtime error 162 at 0001:0004.\n", Kept::whole,
       Kept::start},
      {kMemoryOutput, FileCall::create, 1, EROFS, "Runtime error 150 at 0002:0001.\n",
       Kept::nothing, Kept::nothing},
      {kMemoryOutput, FileCall::write, 2, ENOSPC, "Runtime error 101 at 0002:0003.\n", Kept::start,
       Kept::start},
      {kMemoryOutput, FileCall::close, 1, host::kQuotaExceeded, "Runtime error 101 at 0002:0004.\n",
       Kept::whole, Kept::start},
      {kMemoryComments, FileCall::create, 1, EMFILE, "Runtime error 004 at 0003:0001.\n",
       Kept::start, Kept::nothing},
      {kMemoryComments, FileCall::write, 2, EFBIG, "Runtime error 101 at 0003:0003.\n", Kept::start,
       Kept::start},
      {kMemoryComments, FileCall::close, 1, EIO, "Runtime error 162 at 0003:0004.\n", Kept::whole,
       Kept::whole},
      // Renaming is the close's last step: the output first, then the comments file; the
      // output gets its previous bytes back when the comments file cannot take its name.
      {kMemoryOutput, FileCall::rename, 1, EIO, "Runtime error 162 at 0002:0004.\n", Kept::whole,
       Kept::whole},
      {kMemoryComments, FileCall::rename, 1, EACCES, "Runtime error 005 at 0003:0004.\n",
       Kept::whole, Kept::whole},
      {kMemoryOutput, FileCall::sync, 1, EIO, "Runtime error 162 at 0002:0004.\n", Kept::whole,
       Kept::start},
      {kMemoryComments, FileCall::sync, 1, EIO, "Runtime error 162 at 0003:0004.\n", Kept::whole,
       Kept::whole},
#ifndef _WIN32
      // The sync of a directory that completes the renames: the close failure of the file
      // whose rename it completes, and both names put back (Windows syncs no directory).
      {"/out", FileCall::sync, 1, EIO, "Runtime error 162 at 0002:0004.\n", Kept::whole,
       Kept::whole},
      {"/cmt", FileCall::sync, 1, EIO, "Runtime error 162 at 0003:0004.\n", Kept::whole,
       Kept::whole},
#endif
      // Putting the output back fails too: the report stands, and the output holds the
      // new bytes.
      {kMemoryOutput,
       FileCall::rename,
       2,
       EIO,
       "Runtime error 005 at 0003:0004.\n",
       Kept::whole,
       Kept::whole,
       true,
       {kMemoryComments, FileCall::rename, 1, EACCES}},
  };
  RunSettings settings;
  settings.zoneText = "2";
  settings.selectionLevel = 4;
  settings.writeComments = true;
  const std::string input = commentedZone();
  constexpr size_t kBuffer = 64;
  MemoryFiles files;
  files.bufferSize = kBuffer;
  files.blockSize = 100;
  const ExtractionResult good = extractInMemory(input, settings, files);
  ASSERT_EQ(good.exitCode, 0);
  files.previousOutput = "last week's extract\r\n";
  files.previousComments = "last week's comments\r\n";
  ASSERT_GT(good.output.size(), 4 * kBuffer);
  ASSERT_GT(good.comments.size(), 4 * kBuffer);
  const auto expectKept = [](Kept kept, const std::string& bytes, const std::string& whole,
                             const std::string& label) {
    if (kept == Kept::nothing) {
      EXPECT_TRUE(bytes.empty()) << label;
    } else if (kept == Kept::whole) {
      EXPECT_EQ(bytes, whole) << label;
    } else {
      EXPECT_LT(bytes.size(), whole.size()) << label;
      EXPECT_EQ(bytes, whole.substr(0, bytes.size())) << label;
    }
  };
  for (const Case& c : cases) {
    const std::string label = c.report;
    testing::internal::CaptureStdout();
    files.faults = {{c.path, c.call, c.count, c.hostError}};
    if (!c.alsoFails.path.empty()) files.faults.push_back(c.alsoFails);
    const ExtractionResult result = extractInMemory(input, settings, files);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report);
    EXPECT_EQ(result.exitCode, std::stoi(label.substr(14, 3))) << label;
    // The screen is the good run's up to the chosen files; no final message, the report
    // goes where the cursor stood.
    for (int row = 1; row <= 22; ++row) {
      EXPECT_EQ(rowText(result.screen, row), rowText(good.screen, row)) << label << " row " << row;
    }
    EXPECT_EQ(rowText(result.screen, 23), std::string(80, ' ')) << label;
    EXPECT_EQ(result.screen.cursorColumn, 1) << label;
    EXPECT_EQ(result.screen.cursorRow, 16) << label;
    expectKept(c.output, result.output, good.output, label + " output");
    expectKept(c.comments, result.comments, good.comments, label + " comments");
    EXPECT_EQ(result.outputName, c.outputReplaced ? good.output : files.previousOutput) << label;
    EXPECT_EQ(result.outputHoldsNewBytes, c.outputReplaced) << label;
    EXPECT_EQ(result.commentsName, files.previousComments) << label;
    EXPECT_EQ(result.outputDirectory, std::vector<std::string>{"NODELIST.001"}) << label;
    EXPECT_EQ(result.commentsDirectory, std::vector<std::string>{"Nodelist.Cmt"}) << label;
  }
}

TEST(RunFailures, ANameThatMayNotBeReplacedIsWrittenOverLast) {
  // It is copied over after the comments file took its name; a failed copy is the output's
  // write, and the comments file gets its previous bytes back.
  RunSettings settings;
  parseCommandLine(settings, {"-Z2", "-C/cmt"}, "/");
  MemoryFiles files;
  files.previousOutput = "last week's extract\r\n";
  files.previousComments = "last week's comments\r\n";
  files.outputNameFixed = true;
  const ExtractionResult good = extractInMemory(sampleNodelist(), settings, files);
  EXPECT_EQ(good.exitCode, 0);
  EXPECT_TRUE(good.outputName.ends_with(";\r\n"));
  EXPECT_EQ(good.commentsName, good.comments);
  EXPECT_TRUE(good.outputHoldsNewBytes);
  files.faults = {{kMemoryOutput, FileCall::copy, 1, ENOSPC}};
  testing::internal::CaptureStdout();
  const ExtractionResult failed = extractInMemory(sampleNodelist(), settings, files);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Runtime error 101 at 0002:0003.\n");
  EXPECT_EQ(failed.exitCode, 101);
  EXPECT_EQ(failed.outputName, files.previousOutput);
  EXPECT_EQ(failed.commentsName, files.previousComments);
  EXPECT_EQ(failed.commentsDirectory, std::vector<std::string>{"Nodelist.Cmt"});
}

TEST(RunEnds, OnlyACompleteExtractTakesThePreviousOnesPlace) {
  const std::string input = sampleNodelist();
  MemoryFiles files;
  files.previousOutput = "last week's extract\r\n";
  files.previousComments = "last week's comments\r\n";
  const struct {
    const char* label;
    std::vector<std::string> words;
    int exitCode;
    bool replaced;
  } cases[] = {
      {"extracted", {"-Z2", "-R20"}, 0, true},
      {"-Z2 -Z3: the last zone stands", {"-Z2", "-Z3"}, 0, true},
      {"the zone is not in the list", {"-Z9"}, 3, false},
      {"the region is not in its zone", {"-Z1", "-R20"}, 3, false},
  };
  for (const auto& c : cases) {
    RunSettings settings;
    settings.writeComments = true;
    parseCommandLine(settings, c.words, "/");
    const ExtractionResult result = extractInMemory(input, settings, files);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.label;
    EXPECT_FALSE(result.output.empty()) << c.label;
    EXPECT_EQ(result.outputName, c.replaced ? result.output : files.previousOutput) << c.label;
    EXPECT_EQ(result.commentsName, c.replaced ? result.comments : files.previousComments)
        << c.label;
    EXPECT_EQ(result.outputDirectory, std::vector<std::string>{"NODELIST.001"}) << c.label;
    EXPECT_EQ(result.commentsDirectory, std::vector<std::string>{"Nodelist.Cmt"}) << c.label;
  }
}

// A Ctrl-C at an exact point of a run in memory, in a child process of its own (the break
// is noted for the whole process). `check` says what must hold afterwards; the child's exit
// code is 0 when it does.
void breakAt(FileCall call, const char* path, int count, const RunSettings& settings,
             bool (*check)(const ExtractionResult&)) {
  EXPECT_EXIT(
      {
        host::installRunSignals();
        MemoryFiles files;
        files.blockSize = 40;
        files.previousOutput = "last week's extract\r\n";
        files.previousComments = "last week's comments\r\n";
        int calls = 0;
        files.onCall = [&](FileCall made, const std::string& name) {
          if (made == call && name == path && ++calls == count) pressCtrlC();
        };
        const ExtractionResult result = extractInMemory(sampleNodelist(), settings, files);
        std::exit(result.exitCode == 255 && check(result) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Archives, ABuildWithoutThemRefusesTheWordBeforeTheScreen) {
  if (archives::canReadArchives()) GTEST_SKIP() << "this build reads archives";
  EXPECT_EXIT(std::exit(runKrelNl({"-Z2", "--archives"})), testing::ExitedWithCode(2),
              "^krelnl: --archives is not available in this build\n$");
}

TEST(RunBreaks, ACtrlCTakesEffectAtTheNextConsoleWrite) {
  // Noted while the second block is read; the next write is a progress value.
  RunSettings settings;
  parseCommandLine(settings, {"-Z2", "-U", "-C/cmt"}, "/");
  breakAt(FileCall::read, kMemoryInput, 2, settings, [](const ExtractionResult& r) {
    const std::string zoneRow = rowText(r.screen, 3);
    return zoneRow.substr(52, 23) == "Extracting Zone   : 2^C" && r.screen.cursorRow == 24 &&
           r.screen.cursorColumn == 1 && rowText(r.screen, 23) == std::string(80, ' ') &&
           r.outputName == "last week's extract\r\n" &&
           r.commentsName == "last week's comments\r\n" &&
           r.outputDirectory == std::vector<std::string>{"NODELIST.001"};
  });
}

TEST(RunBreaks, ACtrlCPendingWhenTheFilesAreToTakeTheirNamesEndsTheRunThere) {
  // Pressed as the comments file, the last of the files, is closed: no console write comes
  // between it and the names, and both keep what they held.
  RunSettings settings;
  parseCommandLine(settings, {"-Z2", "-C/cmt"}, "/");
  breakAt(FileCall::close, kMemoryComments, 1, settings, [](const ExtractionResult& r) {
    return rowText(r.screen, 23) == std::string(80, ' ') && r.screen.cursorRow == 24 &&
           r.screen.cursorColumn == 1 && r.outputName == "last week's extract\r\n" &&
           r.commentsName == "last week's comments\r\n" &&
           r.outputDirectory == std::vector<std::string>{"NODELIST.001"} &&
           r.commentsDirectory == std::vector<std::string>{"Nodelist.Cmt"};
  });
}

TEST(RunBreaks, ACtrlCAtTheFinalMessageComesAfterTheFilesTookTheirNames) {
  RunSettings settings;
  parseCommandLine(settings, {"-Z2", "-C/cmt"}, "/");
  breakAt(FileCall::rename, kMemoryComments, 1, settings, [](const ExtractionResult& r) {
    return rowText(r.screen, 23)
               .starts_with(
                   "            -=> Nodelist Krelped, Hacked & Slashed Succesfully <=-^C") &&
           r.outputName == r.output && r.output.ends_with(";\r\n") &&
           r.commentsName == r.comments && r.screen.cursorRow == 24;
  });
}

}  // namespace
