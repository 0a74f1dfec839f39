// SPDX-License-Identifier: MIT
// The parts of a nodelist that a Zone, Region or Host line opens: what the extraction
// reports as it goes and the progress panel shows.
#pragma once

enum class OpenedPart { zone, region, net };
