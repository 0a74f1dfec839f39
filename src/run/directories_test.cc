// SPDX-License-Identifier: MIT
#include "run/directories.h"

#include <gtest/gtest.h>

namespace {

TEST(NormaliseDirectory, AppendsOneBackslashUnlessThereIsOne) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\\"},
      {"\\", "\\"},
      {"in", "in\\"},
      {"in\\", "in\\"},
      {"/srv/in/", "/srv/in/\\"},
      {"C:", "C:\\"},
      {"a ", "a \\"},
      {std::string(4096, 'x'), std::string(4096, 'x') + "\\"},
  };
  for (const auto& [directory, normal] : cases) {
    EXPECT_EQ(normaliseDirectory(directory), normal) << directory.substr(0, 20);
  }
}

TEST(NormaliseDirectories, TheCommentsAndLogDirectoriesOnlyWhenAskedFor) {
  RunSettings settings;
  settings.commentsDir = "cmt";
  settings.logDir = "log";
  normaliseDirectories(settings);
  EXPECT_EQ(settings.inputDir, "\\");
  EXPECT_EQ(settings.outputDir, "\\");
  EXPECT_EQ(settings.commentsDir, "cmt");
  EXPECT_EQ(settings.logDir, "log");
  settings.writeComments = true;
  settings.writeLog = true;
  normaliseDirectories(settings);
  EXPECT_EQ(settings.inputDir, "\\");
  EXPECT_EQ(settings.commentsDir, "cmt\\");
  EXPECT_EQ(settings.logDir, "log\\");
}

}  // namespace
