// SPDX-License-Identifier: MIT
// The module's entry: the table of the readers linked into it.
#include "archives/archive_readers_table.h"
#include "krelnl_version.h"

extern "C" const archives::ArchiveReaders krelnl_archive_readers{
    KRELNL_SHOWN_VERSION,         sizeof(archives::ArchiveReaders), archives::isArchiveLetter,
    archives::canInflateWithIsal, archives::inflateWithIsal,        archives::searchArchiveMember,
    archives::openArchiveMember,
};
