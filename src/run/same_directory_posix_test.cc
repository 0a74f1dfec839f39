// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <gtest/gtest.h>

#include "directory_cases.h"
#include "process_runner.h"

namespace {

// Forms are compared by the directory they lead to, with relative ones taken under temp.path. Case
// counts here: in and In are two directories.
TEST(SameDirectory, EveryFormThatLeadsToOneDirectory) {
  TempDir temp;
  makeDirectory(temp / "in");
  makeDirectory(temp / "out");
  // The link shares no spelling with in, so its row holds only when the link is followed.
  ASSERT_EQ(::symlink((temp / "in").c_str(), (temp / "link").c_str()), 0);
  const std::string in = temp / "in";
  const std::vector<DirectoryCase> cases = {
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
  expectSameDirectories(temp.path, cases);
}

}  // namespace
