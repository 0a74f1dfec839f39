// SPDX-License-Identifier: MIT
// The equality of two directories as the host's files decide it, case by case; each host's
// test gives its own cases.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "run/directories.h"

struct DirectoryCase {
  std::string first, second;
  bool same;
};

// Checks each pair, both normalised, with `directory` the working directory meanwhile, since
// relative paths are taken from it.
inline void expectSameDirectories(const std::string& directory,
                                  const std::vector<DirectoryCase>& cases) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  for (const DirectoryCase& c : cases) {
    EXPECT_EQ(sameDirectory(host::hostFileSystem(), normaliseDirectory(c.first),
                            normaliseDirectory(c.second)),
              c.same)
        << c.first << " against " << c.second;
  }
  std::filesystem::current_path(previous);
}
