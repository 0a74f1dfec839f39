// SPDX-License-Identifier: MIT
// Decides for each line of a selected section where it is written: the output nodelist,
// the comments file or nowhere; counts what it writes and, with -U, reports the parts it
// opens to whoever shows the progress.
#pragma once

#include <functional>
#include <string_view>

#include "extract/nodelist_files.h"
#include "files/line_reader.h"
#include "records/node_counters.h"
#include "records/opened_part.h"
#include "records/run_settings.h"

// Told of each Zone, Region and Host line written, with -U: the part it opens and its
// number text (after the keyword up to the next comma; empty without a comma).
using OpeningReport = std::function<void(OpenedPart part, std::string_view number)>;

// What the extraction works on; the run owns all of it.
struct Extraction {
  const RunSettings& settings;
  NodelistFiles& files;
  NodeCounters& counters;
  OpeningReport reportOpening;  // may be empty
};

// Classifies a line: writes it (after a ";" separator for Zone, Region and Host lines),
// counts it, and with -U reports the part a Zone, Region or Host line opens.
void classifyLine(Extraction& extraction, std::string_view line);

// The lines, beside node lines, that classifyLine writes as they stand and counts with the
// run's settings: a run of them may be written in one piece. A filter (-H, -D, -P) takes
// its kind out.
struct PlainLines {
  RunKinds kinds;
  std::uint16_t NodeCounters::*counters[kRunKindsMax] = {};  // each kind's counter
};
PlainLines plainLines(const RunSettings& settings);

// Writes the lines of a run of node lines and `plain` lines and counts them, as
// classifyLine would each.
void writeNodeRun(Extraction& extraction, const NodeRun& run, const PlainLines& plain);
