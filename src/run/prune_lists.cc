// SPDX-License-Identifier: MIT
#include "run/prune_lists.h"

#include <string>
#include <vector>

#include "discover/newest_nodelist.h"
#include "files/file_names.h"
#include "records/text.h"
#include "run/run_state.h"

namespace {

constexpr size_t kDayExtensionSize = 3;

// Removes the name when it leads to a regular file that is none of `kept`; a name that
// cannot be examined is noted as a failure, one that leads elsewhere is left unsaid.
void pruneName(RunState& state, const std::string& path, const std::vector<std::string>& kept) {
  host::FileSystem& fileSystem = state.fileSystem;
  host::NameKind kind = host::NameKind::absent;
  if (Status failure = fileSystem.examineName(path, true, kind)) {
    state.pruned.push_back({path, failure});
    return;
  }
  if (kind != host::NameKind::regular) return;
  for (const std::string& file : kept) {
    if (fileSystem.sameFileSystemObject(path, file)) return;
  }
  state.pruned.push_back({path, fileSystem.removeName(path)});
}

}  // namespace

bool isPrunableName(std::string_view name, std::string_view base) {
  return name.size() == base.size() + 1 + kDayExtensionSize && matchesNodelistPattern(name, base) &&
         parseDayNumber(name.substr(base.size() + 1)).has_value();
}

void pruneOlderLists(RunState& state) {
  const RunSettings& settings = state.settings;
  const std::string& extract = extractName(state.nodelist);
  // What the run wrote, and the list it cut, stay whatever names lead to them.
  std::vector<std::string> kept = {settings.outputDir + extract,
                                   chosenListPath(settings, state.nodelist)};
  if (settings.writeComments) kept.push_back(settings.commentsDir + std::string(kCommentsFileName));
  if (settings.writeLog) kept.push_back(settings.logDir + std::string(kLogFileName));

  const std::string_view base = std::string_view(extract).substr(0, extract.rfind('.'));
  std::vector<std::string> names;
  if (Status failure = state.fileSystem.readDirectory(settings.outputDir, names)) {
    state.pruned.push_back({settings.outputDir, failure});
  }
  for (const std::string& name : names) {
    if (isPrunableName(name, base) && !host::sameNameText(name, extract)) {
      pruneName(state, settings.outputDir + name, kept);
    }
  }

  // Each list a diff was applied to (the chosen one when plain, then each result but the
  // last), and each plain diff applied; archives stay.
  const std::vector<AppliedDiff>& applied = state.diffs.applied;
  for (size_t i = 0; i < applied.size(); ++i) {
    const std::string& list = i == 0 ? state.diffs.firstList : applied[i - 1].resultPath;
    if (!list.empty()) pruneName(state, list, kept);
    if (applied[i].member.empty()) pruneName(state, applied[i].diffPath, kept);
  }
}
