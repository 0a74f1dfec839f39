// SPDX-License-Identifier: MIT
// Walks the input once and hands the lines of the selected zone, region or net to the
// cut's sink. A search that meets the end of the input before its key is told to the
// caller, whose run then ends with code 3.
#pragma once

#include "extract/cut_sink.h"
#include "files/line_reader.h"
#include "records/run_settings.h"

// One done flag for each scanner, set when its section ends.
struct ScannerFlags {
  bool zoneDone = false;
  bool regionDone = false;
  bool netDone = false;
};

// Runs the scanners that the selection level prescribes: zone (4), zone and region (6),
// zone, region and net (7); none for any other level. True when every section was found;
// false when the input ended before one of them (the premature end), the later scanners
// then not run. The sink is told which, at the end.
[[nodiscard]] bool extractSelection(LineReader& input, const RunSettings& settings, CutSink& sink,
                                    ScannerFlags& done);
