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
  // The name the extract bears where --out-name gives it one; empty for the list's own.
  std::string outputName = {};
};

// The name of the extract in the output directory.
inline const std::string& extractName(const ChosenNodelist& nodelist) {
  return nodelist.outputName.empty() ? nodelist.name : nodelist.outputName;
}
