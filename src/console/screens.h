// SPDX-License-Identifier: MIT
// The fixed screens: banner, usage, settings panel, chosen files, progress labels and
// statistics, each leaving the cursor where later writes expect it.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "records/chosen_nodelist.h"
#include "records/node_counters.h"
#include "records/opened_part.h"
#include "records/run_settings.h"

// "KrelNl - Nodelist Krelper/Hacker & Slasher From " + credit + " v2.00", within 79 columns.
extern const char* const kBannerText;

// The seventeen rows of the usage screen, one text per row.
extern const char* const kUsageRows[17];

// Clears the screen, writes the banner and a blank row; cursor at column 1 of row 3.
void showBanner(Console& console);
// Rows 3 to 19; cursor at column 1 of row 20.
void showUsage(Console& console);
// Rows 3 to 11 from the banner's cursor; cursor at column 1 of row 12.
void showSettings(Console& console, const RunSettings& settings);
// Rows 12 (cleared first: a diff's name may have stood there), 13 and, with -C, 15.
void showChosenFiles(Console& console, const RunSettings& settings, const ChosenNodelist& nodelist);
// Row 12 while a nodediff applies: the input directory and the diff's file, the row
// cleared first.
void showDiffBeingApplied(Console& console, const RunSettings& settings, std::string_view diff);
// The three labels before column 73 of rows 3 to 5; cursor at column 73 of row 5.
void showProgressLabels(Console& console);
// A part's number text at column 73 of its row (3 zone, 4 region, 5 host), at most 5
// characters. Rows 4 and 5 are cleared first, row 3 is not.
void showProgressValue(Console& console, OpenedPart part, std::string_view number);
// Rows 15 to 21, each cleared first; cursor at column 1 of row 22.
void showStatistics(Console& console, const NodeCounters& counters);
// The run's final message at column 10 of row 23; the cursor is left at column 1 of row 24,
// where the shell's prompt does not overwrite the screen.
void showFinalMessage(Console& console, std::string_view message);
