// SPDX-License-Identifier: MIT
// Writes the nodediff that turns one list into another, for test data and benchmarks: the
// old list's first line, then C, D and A commands. Both lists are read once, in step; where
// they differ, the nearest point where a line of each matches again (the least old plus new
// lines between) is looked for within a window of lines of each, so that memory is two
// windows of lines whatever the lists' sizes. The diff is not the shortest, but it applies.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Gives the next line (without its line end); false at the end of the list.
using NextLine = std::function<bool(std::string& line)>;
// Takes the next line of the diff (without its line end).
using DiffLineSink = std::function<void(std::string_view line)>;

constexpr size_t kDiffWindow = 2048;

void makeNodediff(const NextLine& oldList, const NextLine& newList, const DiffLineSink& diff,
                  size_t window = kDiffWindow);

// The same over lines in memory, the diff's lines ended by CR LF.
std::string makeNodediffText(const std::vector<std::string>& oldList,
                             const std::vector<std::string>& newList, size_t window = kDiffWindow);

// The lines of a complete list for `day`: its header with the CRC of the body's lines
// (each with CR LF), then the body.
std::vector<std::string> listLines(unsigned day, const std::vector<std::string>& body);

// The lines as a list's file holds them: CR LF after each, one closing Ctrl-Z.
std::string listFile(const std::vector<std::string>& lines);
