// SPDX-License-Identifier: MIT
#include "diffs/diff_chain.h"

#include <algorithm>
#include <cstdio>

#include "discover/newest_nodelist.h"
#include "records/text.h"

namespace {

constexpr size_t kExtensionMax = 3;

// True when `name` is `base`, a dot and an extension that `matches`; letters in any case.
template <typename Extension>
bool matchesName(std::string_view name, std::string_view base, Extension matches) {
  if (name.size() <= base.size() + 1 || name[base.size()] != '.') return false;
  for (size_t i = 0; i < base.size(); ++i) {
    if (upper(name[i]) != upper(base[i])) return false;
  }
  return matches(name.substr(base.size() + 1));
}

bool isDayExtension(std::string_view extension) {
  return extension.size() <= kExtensionMax && extension.find('.') == std::string_view::npos &&
         parseDayNumber(extension).has_value();
}

// A letter and two digits, as a week's file takes the last two digits of its day number.
bool isWeekExtension(std::string_view extension, std::string_view letters) {
  return extension.size() == 3 && letters.find(upper(extension[0])) != std::string_view::npos &&
         extension[1] >= '0' && extension[1] <= '9' && extension[2] >= '0' && extension[2] <= '9';
}

}  // namespace

std::vector<DiffCandidate> orderDiffCandidates(const std::vector<std::string>& listing,
                                               const DiffNames& names, bool archives) {
  std::vector<DiffCandidate> plain;
  std::vector<DiffCandidate> archived;
  for (const std::string& name : listing) {
    if (matchesName(name, names.diff, isDayExtension) ||
        matchesName(name, names.list, [](std::string_view e) { return isWeekExtension(e, "D"); })) {
      plain.push_back({name, DiffKind::plain});
    } else if (archives && matchesName(name, names.diff, [](std::string_view e) {
                 return isWeekExtension(e, "ZL");
               })) {
      archived.push_back({name, DiffKind::archived});
    }
  }
  plain.insert(plain.end(), archived.begin(), archived.end());
  return plain;
}

std::string resultListName(std::string_view fromList, unsigned dayNumber) {
  const size_t dot = fromList.rfind('.');
  char extension[8];
  (void)std::snprintf(extension, sizeof extension, ".%03u", dayNumber);
  return std::string(fromList.substr(0, dot)) + extension;
}

DiffChain runDiffChain(const std::vector<DiffCandidate>& candidates, const std::string& list,
                       const FirstLine& firstLine, const DiffChainCalls& calls) {
  DiffChain chain;
  chain.list = list;
  std::vector<bool> used(candidates.size(), false);
  std::vector<std::string> listsRead{list};
  FirstLine current = firstLine;
  for (;;) {
    bool matched = false;
    bool applied = false;
    for (size_t index = 0; index < candidates.size() && !applied; ++index) {
      if (used[index]) continue;
      const DiffCandidate& candidate = candidates[index];
      if (!calls.matches(candidate, current)) continue;
      used[index] = true;
      NodediffOutcome outcome = calls.apply(candidate, chain.list);
      bool endsChain = outcome.kind == NodediffOutcome::Kind::fileFailed;
      if (outcome.kind == NodediffOutcome::Kind::applied) {
        const std::string result = resultListName(chain.list, outcome.dayNumber);
        if (std::find(listsRead.begin(), listsRead.end(), result) == listsRead.end()) {
          calls.keep(candidate, result);
          chain.steps.push_back({candidate.name, chain.list, result});
          chain.list = result;
          listsRead.push_back(result);
          current = std::move(outcome.header);
          applied = true;
          continue;
        }
        calls.discard(candidate);
        outcome.kind = NodediffOutcome::Kind::doesNotApply;
        outcome.reason = "it gives " + result + ", a list read in this run";
        endsChain = true;
      }
      if (!matched || endsChain) {
        chain.failure = std::move(outcome);
        chain.failedDiff = candidate.name;
      }
      matched = true;
      if (endsChain) return chain;
    }
    if (!applied) return chain;
    chain.failure.reset();
    chain.failedDiff.clear();
  }
}
