// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>

#include "directory_cases.h"
#include "process_runner.h"

namespace {

// Case does not count here, beyond ASCII too: Ärger and ärger are one directory. The drive does,
// so C: and Z: stay apart.
TEST(SameDirectory, EveryFormThatLeadsToOneDirectoryOnWindows) {
  TempDir temp;
  makeDirectory(temp / "in");
  makeDirectory(temp / "out");
  // Turns forward slashes into backslashes, giving the absolute rows the host's own form.
  const std::string in = std::filesystem::path(temp / "in").make_preferred().string();
  const std::vector<DirectoryCase> cases = {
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
  expectSameDirectories(temp.path, cases);
}

}  // namespace
