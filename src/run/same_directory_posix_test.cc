// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "process_runner.h"
#include "run/run_sequence.h"

namespace {

TEST(SameDirectory, EveryFormThatLeadsToOneDirectory) {
  TempDir temp;
  makeDirectory(temp / "in");
  makeDirectory(temp / "out");
  ASSERT_EQ(::symlink((temp / "in").c_str(), (temp / "link").c_str()), 0);
  // Relative paths are taken from the working directory.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(temp.path);
  const std::string in = temp / "in";
  struct Case {
    std::string first, second;
    bool same;
  };
  const Case cases[] = {
      {"\\", "\\", true},
      {"in\\", "in\\", true},
      {"in\\", in + "\\", true},
      {in + "/\\", in + "\\", true},
      {temp / "link", in, true},
      {"./in\\", "out/../in\\", true},
      {"missing\\", "./missing//\\", true},
      {"in\\", "out\\", false},
      {"in\\", "In\\", false},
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
