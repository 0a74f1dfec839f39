// SPDX-License-Identifier: MIT
// A test of the built programs in a temporary work directory with in/, out/ and src/, and
// the verbs those tests share: a run of krelnl on in/ and out/, a shell command, a list made
// by the nodelist generator.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "process_runner.h"

class WorkDirectoryTest : public testing::Test {
 protected:
  TempDir temp;
  void SetUp() override {
    makeDirectory(temp / "in");
    makeDirectory(temp / "out");
    makeDirectory(temp / "src");
  }
  // The names in a folder of the work directory, sorted.
  std::vector<std::string> names(const std::string& directory) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(temp / directory)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  CommandRun run(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"-Iin", "-Oout"});
    return runKrelnl(arguments, temp.path);
  }
  // Runs a shell command of the host in the work directory; the test fails when it does.
  void shell(const std::string& command) {
    const CommandRun made = runProgram("/bin/sh", {"-c", command}, temp.path);
    ASSERT_EQ(made.exitCode, 0) << command << "\n" << made.standardOutput;
  }
  void generate(const std::string& path, const std::string& size, int seed = 5) {
    ASSERT_EQ(runProgram(GENERATOR_BINARY, {"--seed", std::to_string(seed), "--bytes", size, path},
                         temp.path)
                  .exitCode,
              0);
  }
};
