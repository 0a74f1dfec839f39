// SPDX-License-Identifier: MIT
// The file failures of the built program, case by case, with the report each ends with: the
// rows every host shares, to which each host's test adds its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "process_runner.h"

struct FileFailureCase {
  const char* label;
  std::vector<std::string> words;
  void (*prepare)(const TempDir&);  // nullptr: nothing to prepare
  std::string report;               // its number is the exit code
};

// The failures that read alike on every host, each in a directory of its own beside in/,
// which holds the input NODELIST.123.
inline std::vector<FileFailureCase> sharedFileFailureCases() {
  return {
      {"output directory missing",
       {"-Z1", "-Iin", "-Omissing"},
       nullptr,
       "Runtime error 003 at 0002:0001.\n"},
      {"output path is a directory",
       {"-Z1", "-Iin", "-Oout"},
       [](const TempDir& t) { makeDirectory(t / "out/NODELIST.123"); },
       "Runtime error 005 at 0002:0001.\n"},
      {"comments directory missing",
       {"-Z1", "-Iin", "-Oout2", "-Cmissing"},
       [](const TempDir& t) { makeDirectory(t / "out2"); },
       "Runtime error 003 at 0003:0001.\n"},
      {"output is the input through a hard link",
       {"-Z1", "-Iin", "-Oout3"},
       [](const TempDir& t) {
         makeDirectory(t / "out3");
         std::error_code failed;
         std::filesystem::create_hard_link(t / "in/NODELIST.123", t / "out3/NODELIST.123", failed);
         ASSERT_FALSE(failed) << failed.message();
       },
       "Runtime error 005 at 0002:0001.\n"},
  };
}

// Runs each case in `temp` after its preparation: the report on the standard output, its
// number the exit code.
inline void expectFileFailures(const TempDir& temp, const std::vector<FileFailureCase>& cases) {
  for (const FileFailureCase& c : cases) {
    if (c.prepare != nullptr) c.prepare(temp);
    const CommandRun result = runKrelnl(c.words, temp.path);
#ifdef _WIN32
    // The report is a line of Windows there.
    EXPECT_EQ(result.standardOutput, c.report.substr(0, c.report.size() - 1) + "\r\n") << c.label;
#else
    EXPECT_EQ(result.standardOutput, c.report) << c.label;
#endif
    EXPECT_EQ(result.exitCode, std::stoi(c.report.substr(14, 3))) << c.label;
  }
}
