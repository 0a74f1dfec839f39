// SPDX-License-Identifier: MIT
// A file written under a temporary name beside the name it is for, and given that name only
// when it is complete: made exclusively (never through a link), synced unless --no-sync,
// then renamed, or copied over a name that may not be replaced, or removed so that the name
// keeps what it held. The extract, the comments file and each diff's result are such files.
// Failures are returned as values: the number, the file and operation, the host's words.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "files/run_files.h"
#include "host/file_system.h"
#include "records/run_stop.h"

struct PendingFile {
  host::FileSystem* fileSystem = nullptr;
  FileRole role = FileRole::output;
  RunFiles* runFiles = nullptr;  // the list it is noted in
  std::string path;              // the name it is made for
  host::FileHandle handle;       // open for writing until it is closed
  // How the bytes take the name, where they are written until then (empty once they took
  // it, or when written through) and the name they take (a link's final target).
  host::Placement placement = host::Placement::through;
  std::string temporaryPath;
  std::string targetPath;
  bool sync = true;            // flushed to the disk before it takes its name
  bool keepsPrevious = false;  // the temporary name holds what the name held before
  bool holdsNewBytes = false;  // the name holds this run's bytes
  bool putBack = false;        // it held them, and got its previous bytes back
};

struct PendingRules {
  bool sync = true;
  // False for a name that is never followed (a diff's result): a link, a directory, a
  // FIFO or a device in its place is refused, never written through.
  bool followName = true;
  // Files of the run that are not in the list yet but must not be this file either.
  std::span<const RunFile> also = {};
};

// Creates the file for `path`, checked against every file of the run and `also`, and notes
// it (its name and its temporary name) in the list. A name that is, or leads to, another
// file of the run is 5 at the file's open, with words that say which file it is; any other
// failure is the create's own.
FileFailure createPending(PendingFile& file, host::FileSystem& fileSystem, FileRole role,
                          std::string_view path, RunFiles& runFiles, const PendingRules& rules);

// Makes the bytes durable (unless written through or not synced) and closes the file; a
// failure of either is its close failure (0004). The handle is gone afterwards.
FileFailure closePending(PendingFile& file);

// Gives closed files the names they are made for, all or none: renames first, in order,
// then copies over names that may not be replaced (which cannot be undone). While another
// follows, and until the names are durable, a file that took its name keeps the previous
// one under its temporary name, and gets it back (or, where there was none, is removed)
// when a later step fails. A failed rename is that file's close failure (0004), a failed
// copy its write failure (0003); with `sync` the renames' directories are synced before any
// copy, and a failed sync is the close failure of the first file whose rename it completes.
// `holdsNewBytes` and `putBack` tell what each name holds then. Ending signals are held
// meanwhile.
FileFailure givePendingNames(std::span<PendingFile* const> files);

// Closes the file if it is open and removes its temporary file, so that the name holds what
// it held before; nothing is reported. The file leaves the run's list.
void discardPending(PendingFile& file);

// Removes what is still written under a temporary name, leaving the handle as it is.
void removePendingTemporary(PendingFile& file);
