// SPDX-License-Identifier: MIT
// The archive readers linked into the program itself (the Windows program, a build without
// archives, the tests): nothing to load.
#include "archives/archive_reader.h"

namespace archives {

Status loadArchiveReaders(std::string&) { return {}; }

}  // namespace archives
