// SPDX-License-Identifier: MIT
// Walks the input once and hands the lines of the selected zone, region or net to the
// classifier. A search or section that meets the end of the input in the wrong place ends
// the run with code 3 (a thrown RunFinish).
#pragma once

#include "extract/line_classifier.h"

// One done flag for each scanner, set when its section ends.
struct ScannerFlags {
  bool zoneDone = false;
  bool regionDone = false;
  bool netDone = false;
};

// Runs the scanners that the selection level prescribes: zone (4), zone and region (6),
// zone, region and net (7); none for any other level.
void extractSelection(Extraction& extraction, ScannerFlags& done);
