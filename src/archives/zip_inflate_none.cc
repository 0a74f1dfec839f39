// SPDX-License-Identifier: MIT
// A build without ISA-L: libarchive inflates every deflated ZIP member.
#include "archives/archive_reader.h"
#include "archives/zip_inflater.h"

namespace archives {

bool canInflateWithIsal() { return false; }

void inflateWithIsal(bool) {}

bool isalInflationWanted() { return false; }

host::OpenSource startIsalInflation(const DeflatedMember&, host::BlockSource&) { return nullptr; }

}  // namespace archives
