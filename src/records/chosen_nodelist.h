// SPDX-License-Identifier: MIT
// The nodelist that a run reads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

struct ChosenNodelist {
  std::string name;  // the nodelist's own name, which the output bears
  std::string file;  // the entry of the input directory that is read
  // The nodelist's place in `file` when that is an archive that holds it (--archives).
  std::optional<size_t> member;
};
