// SPDX-License-Identifier: MIT
// The names of a run's files as the settings give them: the lists' and the diffs' base
// names, and the chosen list's path in the input directory.
#pragma once

#include <string>
#include <string_view>

#include "records/chosen_nodelist.h"
#include "records/run_settings.h"

// The base names of the lists and the diffs unless --list= or --diff= gives another.
constexpr std::string_view kNodelistBaseName = "NODELIST";
constexpr std::string_view kNodediffBaseName = "NODEDIFF";

// The lists' base name of this run: --list='s, else NODELIST.
inline std::string_view listBaseName(const RunSettings& settings) {
  return settings.listName.empty() ? kNodelistBaseName : std::string_view(settings.listName);
}

// The diffs' base name of this run: --diff='s, else NODEDIFF.
inline std::string_view diffBaseName(const RunSettings& settings) {
  return settings.diffName.empty() ? kNodediffBaseName : std::string_view(settings.diffName);
}

// The path of the file that the chosen list is read from (its archive, for a member).
inline std::string chosenListPath(const RunSettings& settings, const ChosenNodelist& nodelist) {
  return settings.inputDir + nodelist.file;
}
