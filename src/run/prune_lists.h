// SPDX-License-Identifier: MIT
// --prune: one list where one is wanted. After a good run the older lists of the extract's
// name go from the output directory, and with --diffs the lists and plain diffs of the
// input directory that this run's chain used up.
#pragma once

#include <string_view>

struct RunState;

// True for BASE.xxx: `base` in any letter case, a dot and three characters that parse as a
// day number, as discovery names lists.
bool isPrunableName(std::string_view name, std::string_view base);

// Removes those names that lead to a regular file (a link goes as a link, its target never
// touched), never a file the run wrote nor the list it cut, and notes each removal and
// each failure in `state.pruned` for the log. Nothing is thrown: a failure changes no
// exit status.
void pruneOlderLists(RunState& state);
