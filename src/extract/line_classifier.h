// SPDX-License-Identifier: MIT
// Decides for each line of a selected section where it is written: the output nodelist,
// the comments file or nowhere; counts what it writes and shows the progress values.
#pragma once

#include <string_view>

#include "extract/nodelist_files.h"
#include "records/node_counters.h"
#include "records/run_settings.h"

struct Console;

// What the extraction works on; the run owns all of it.
struct Extraction {
  const RunSettings& settings;
  NodelistFiles& files;
  NodeCounters& counters;
  Console& console;
};

// Classifies a line: writes it (after a ";" separator for Zone, Region and Host lines),
// counts it, and with -U shows its number in the progress panel.
void classifyLine(Extraction& extraction, std::string_view line);

// Classifies the node lines of a run, as classifyLine would each: written and counted.
void classifyNodeRun(Extraction& extraction, std::string_view lines, unsigned count);

// Rows of the progress panel.
constexpr int kZoneProgressRow = 3;
constexpr int kRegionProgressRow = 4;
constexpr int kHostProgressRow = 5;
constexpr int kProgressColumn = 73;

// Shows the number of a Zone, Region or Host line at column 73 of its row: the text after
// the keyword up to the next comma (empty without one), at most 5 characters. Rows 4 and 5
// are cleared first, row 3 is not.
void showProgressValue(Console& console, std::string_view line, int row);
