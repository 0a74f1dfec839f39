// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>

#include "process_runner.h"
#include "run/run_sequence.h"

namespace {

TEST(SameDirectory, EveryFormThatLeadsToOneDirectoryOnWindows) {
  TempDir temp;
  makeDirectory(temp / "in");
  makeDirectory(temp / "out");
  // Relative paths are taken from the working directory.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(temp.path);
  const std::string in = std::filesystem::path(temp / "in").make_preferred().string();
  struct Case {
    std::string first, second;
    bool same;
  };
  const Case cases[] = {
      {"\\", "\\", true},
      {"in\\", "IN\\", true},
      {"in\\", in + "\\", true},
      {in, "in", true},
      {"./in\\", "out/../in\\", true},
      {"C:\\Missing\\", "c:/missing//", true},
      {"Ärger\\", "ärger\\", true},
      {"in\\", "out\\", false},
      {"C:\\in\\", "Z:\\in\\", false},
      {"missing\\", "other\\", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameDirectory(platform::hostFileSystem(), normaliseDirectory(c.first),
                            normaliseDirectory(c.second)),
              c.same)
        << c.first << " against " << c.second;
  }
  std::filesystem::current_path(previous);
}

}  // namespace
