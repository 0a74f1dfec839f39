// SPDX-License-Identifier: MIT
// The receivers of the cut that write its files, count its lines and report its parts: the
// extract, the comments file, the counters and the progress (-U). Each takes the lines of the cut
// only; a failed write throws as the file's writes do.
#pragma once

#include <functional>
#include <string_view>

#include "extract/cut_sink.h"
#include "extract/nodelist_files.h"
#include "records/node_counters.h"
#include "records/opened_part.h"

// Writes the cut's Zone, Region, Host, hub and node lines to the output nodelist, a ";"
// separator before each that opens a part, and its runs in one piece.
CutReceiver extractReceiver(OutputFile& output);

// Writes the cut's ;A and ;S comments to the comments file.
CutReceiver commentsReceiver(OutputFile& comments);

// Counts the lines that the extract writes, by kind, each counter wrapping modulo 65536.
CutReceiver countingReceiver(NodeCounters& counters);

// Told of each Zone, Region and Host line of the cut: the part it opens and its number text
// (after the keyword up to the next comma; empty without a comma).
using OpeningReport = std::function<void(OpenedPart part, std::string_view number)>;

// Reports the parts that the cut's Zone, Region and Host lines open, for the progress panel.
CutReceiver progressReceiver(OpeningReport report);
