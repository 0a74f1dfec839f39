// SPDX-License-Identifier: MIT
// The files of a run in one list, those it reads (the input list, an archive, each diff,
// each list a diff applies to) and those it writes (output, comments file, log, each diff's
// result, their temporary files), against which every create is checked: no written file
// may be, or lead through links to, another file of the run.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/block_source.h"
#include "host/file_system.h"
#include "records/chosen_nodelist.h"
#include "records/run_settings.h"
#include "records/run_stop.h"

struct RunFile {
  FileRole role = FileRole::input;
  std::string path;         // its name in the program's form (a written file's target)
  host::FileHandle handle;  // while it is open and the run holds it
};

struct RunFiles {
  std::vector<RunFile> files;
};

// Adds a file to the run's list.
void noteRunFile(RunFiles& runFiles, FileRole role, std::string_view path,
                 host::FileHandle handle = {});

// Forgets the handle of a file about to be closed, so that a later file given that handle
// is not taken for it; its path stays in the list.
void forgetRunFileHandle(RunFiles& runFiles, host::FileHandle handle);

// The list as the host checks a create against it, followed by `also` (files that are not
// written yet but will be).
std::vector<host::GuardedFile> guardedFiles(const RunFiles& runFiles,
                                            std::span<const RunFile> also = {});

// The words that say which file of the run a refused name is ("it is the log").
std::string sameFileReason(FileRole role);

// True when the file that a source reads is the log, which the run appends to.
bool readsTheLog(host::FileSystem& fileSystem, const RunFiles& runFiles,
                 const host::BlockSource& source);

// Ends the run with 5 at the log's open when the file that a source reads, in the part
// `read`, is the log: its lines would be appended to what is read. The reason says which
// file the log is ("it is the input nodelist").
void refuseReadingTheLog(host::FileSystem& fileSystem, const RunFiles& runFiles,
                         const host::BlockSource& source, FileRole read);

// Opens the chosen list in the input directory as a source of its bytes: the plain file,
// or its member of an archive; the open's failure otherwise.
Status openChosenList(host::FileSystem& fileSystem, const RunSettings& settings,
                      const ChosenNodelist& nodelist, host::OpenSource& source);

// Takes the entries of a path out of the list (a file that was made and removed again).
void forgetRunFile(RunFiles& runFiles, std::string_view path);
