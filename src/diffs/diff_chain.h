// SPDX-License-Identifier: MIT
// Which diffs bring the chosen list up to date, decided by content: starting from that
// list, the diff whose first line equals the current list's first line is applied, its
// result becomes the current list, and so on until no diff matches; each diff is used once.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diffs/apply_nodediff.h"
#include "files/file_names.h"

enum class DiffKind { plain, archived };

struct DiffCandidate {
  std::string name;  // the directory entry
  DiffKind kind = DiffKind::plain;
};

// The base names of the lists and of the diffs (--list=NAME, --diff=NAME).
struct DiffNames {
  std::string list{kNodelistBaseName};
  std::string diff{kNodediffBaseName};
};

// The entries (in listing order) that may be diffs, in the order they are tried: plain
// NODEDIFF.nnn (an extension that parses as a day number) and <list>.Dnn first, then with
// `archives` NODEDIFF.Znn and NODEDIFF.Lnn; each kind in listing order, names in any case.
// Whether an entry is a regular file, or an archive that holds a diff, is the caller's.
std::vector<DiffCandidate> orderDiffCandidates(const std::vector<std::string>& listing,
                                               const DiffNames& names, bool archives);

// The name of a result: the list's name before its extension, spelled as it is, a dot and
// the day number in three digits (nodelist.345 and day 352 give nodelist.352).
std::string resultListName(std::string_view fromList, unsigned dayNumber);

// What the chain asks of the files.
struct DiffChainCalls {
  // True when a candidate's first line is the current list's, read only as far as it
  // still may be; false for a candidate that is passed over. A fault throws.
  std::function<bool(const DiffCandidate&, const FirstLine& current)> matches;
  // Applies a candidate to the current list (by its name), writing the result where it
  // waits for its name.
  std::function<NodediffOutcome(const DiffCandidate&, const std::string& list)> apply;
  // Gives the applied result its name, which becomes the current list.
  std::function<void(const DiffCandidate&, const std::string& result)> keep;
  // Removes an applied result that does not take its name.
  std::function<void(const DiffCandidate&)> discard;
};

struct DiffChainStep {
  std::string diff;
  std::string from;    // the list it applied to
  std::string result;  // the list it gave
};

struct DiffChain {
  std::vector<DiffChainStep> steps;  // every result kept, in order
  std::string list;                  // the current list at the end: the one to cut
  // When the chain ended with a diff that matched but did not apply, or with a file
  // failure: that diff and its outcome (for several matching diffs, the first tried).
  std::optional<NodediffOutcome> failure;
  std::string failedDiff;
};

// Runs the chain from `list`, whose first line is `firstLine`. Matching candidates are
// tried in their order; the first that applies is the step. The chain ends when none
// matches; with a failure when some matched and none applied, when one failed a file
// operation, or when a result would take the name of a list read in this run.
DiffChain runDiffChain(const std::vector<DiffCandidate>& candidates, const std::string& list,
                       const FirstLine& firstLine, const DiffChainCalls& calls);
