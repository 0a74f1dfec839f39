// SPDX-License-Identifier: MIT
#include "run/directories.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Both tests compare results with the separator of the host they run on, so one table serves POSIX
// and Windows. On POSIX a closing slash or backslash is kept; on Windows only a backslash counts,
// and "/srv/in/" still gains one.
TEST(NormaliseDirectory, AppendsTheHostsSeparatorUnlessOneEndsIt) {
  // The directory, then what it becomes on POSIX and on Windows.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"", "/", "\\"},
      {"\\", "\\", "\\"},
      {"in", "in/", "in\\"},
      {"in\\", "in\\", "in\\"},
      {"/srv/in/", "/srv/in/", "/srv/in/\\"},
      {"C:", "C:/", "C:\\"},
      {"a ", "a /", "a \\"},
      {std::string(4096, 'x'), std::string(4096, 'x') + "/", std::string(4096, 'x') + "\\"},
  };
  // Only one expected column is checked in a run; the other needs a build on the other host.
  const bool posix = host::directorySeparator() == '/';
  for (const auto& [directory, onPosix, onWindows] : cases) {
    EXPECT_EQ(normaliseDirectory(directory), posix ? onPosix : onWindows)
        << directory.substr(0, 20);
  }
}

TEST(NormaliseDirectories, TheCommentsAndLogDirectoriesOnlyWhenAskedFor) {
  RunSettings settings;
  settings.commentsDir = "cmt";
  settings.logDir = "log";
  normaliseDirectories(settings);
  const std::string root(1, host::directorySeparator());
  EXPECT_EQ(settings.inputDir, root);
  EXPECT_EQ(settings.outputDir, root);
  EXPECT_EQ(settings.commentsDir, "cmt");
  EXPECT_EQ(settings.logDir, "log");
  settings.writeComments = true;
  settings.writeLog = true;
  // The second call meets directories that already end in a separator: the input must stay at one
  // root character, while "cmt" and "log" now gain theirs.
  normaliseDirectories(settings);
  EXPECT_EQ(settings.inputDir, root);
  EXPECT_EQ(settings.commentsDir, "cmt" + root);
  EXPECT_EQ(settings.logDir, "log" + root);
}

}  // namespace
