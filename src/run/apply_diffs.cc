// SPDX-License-Identifier: MIT
#include "run/apply_diffs.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archives/archive_reader.h"
#include "console/screens.h"
#include "diffs/apply_nodediff.h"
#include "diffs/diff_chain.h"
#include "discover/newest_nodelist.h"
#include "files/file_failure.h"
#include "host/signals.h"
#include "records/run_stop.h"
#include "records/text.h"
#include "run/run_state.h"

namespace {

// The result being written: under its temporary name until it takes its own, and removed
// on every other way out, a break or a failure thrown included.
struct PendingResult {
  host::FileSystem& fileSystem;
  host::CreatedFile created;
  std::string path;  // the name it is made for
  bool open = false;

  explicit PendingResult(host::FileSystem& files) : fileSystem(files) {}
  ~PendingResult() { discard(); }
  PendingResult(const PendingResult&) = delete;
  PendingResult& operator=(const PendingResult&) = delete;

  int close() {
    open = false;
    return fileSystem.closeFile(created.handle);
  }
  void discard() {
    if (open) (void)close();
    if (!created.temporaryPath.empty()) fileSystem.removeFile(created.temporaryPath);
    created = {};
    path.clear();
  }
};

struct DiffRun {
  RunState& state;
  host::FileSystem& fileSystem;
  const std::string& inputDir;
  bool sync;
  std::map<std::string, archives::FoundMember> members;  // an archived candidate's diff
  std::set<std::string> withoutDiff;                     // archived candidates that hold none
  std::vector<std::string> listsRead;                    // paths, the chosen list first
  std::vector<std::string> diffsRead;                    // every candidate opened
  PendingResult pending;

  explicit DiffRun(RunState& runState)
      : state(runState),
        fileSystem(runState.fileSystem),
        inputDir(runState.settings.inputDir),
        sync(!runState.settings.noSync),
        pending(runState.fileSystem) {}
};

bool isDayName(std::string_view name, std::string_view base) {
  if (!matchesNodelistPattern(name, base) || name.size() <= base.size() + 1) return false;
  return parseDayNumber(name.substr(base.size() + 1)).has_value();
}

// The log's lines would be appended to what is read: 5 at the log's open, no record.
void refuseTheLog(DiffRun& run, const host::BlockSource& source) {
  const RunLog& log = run.state.log;
  if (log.open && run.fileSystem.sameOpenFile(log.file, source.file())) {
    failFileOperation(kAccessDenied, FileRole::log, FileOperation::open);
  }
}

// Opens a candidate as a source of its bytes: a regular file (nothing else is waited for),
// or the member of an archive; the open's failure otherwise.
int openDiff(DiffRun& run, const DiffCandidate& candidate, host::OpenSource& source) {
  const std::string path = run.inputDir + candidate.name;
  if (candidate.kind == DiffKind::plain)
    return host::openFileSource(run.fileSystem, path, source, true);
  return archives::openArchiveMember(run.fileSystem, path, run.members.at(candidate.name).index,
                                     source);
}

// True when a candidate's first line is the current list's. Passed over are only an entry
// that is no regular file, a file gone since the listing and an archive that holds no
// diff; any other failure ends the run at the diff's open or read, however it came.
bool candidateMatches(DiffRun& run, const DiffCandidate& candidate, const FirstLine& current,
                      std::string_view diffBase) {
  const std::string path = run.inputDir + candidate.name;
  host::NameKind kind = host::NameKind::absent;
  if (const int failure = run.fileSystem.examineName(path, true, kind)) {
    failFileOperation(failure, FileRole::nodediff, FileOperation::open, path);
  }
  if (kind != host::NameKind::regular || run.withoutDiff.contains(candidate.name)) return false;
  if (candidate.kind == DiffKind::archived && !run.members.contains(candidate.name)) {
    const archives::MemberSearch search = archives::searchArchiveMember(
        run.fileSystem, path,
        [diffBase](std::string_view name) { return isDayName(name, diffBase); });
    if (search.failure == kFileNotFound) return false;
    if (search.failure != 0) {
      failFileOperation(search.failure, FileRole::nodediff,
                        search.atOpen ? FileOperation::open : FileOperation::read, path);
    }
    if (!search.found) {
      run.withoutDiff.insert(candidate.name);
      return false;
    }
    run.members[candidate.name] = *search.found;
  }
  host::OpenSource source;
  const int failure = openDiff(run, candidate, source);
  if (failure == kFileNotFound) return false;
  if (failure != 0) failFileOperation(failure, FileRole::nodediff, FileOperation::open, path);
  if (std::find(run.diffsRead.begin(), run.diffsRead.end(), path) == run.diffsRead.end()) {
    run.diffsRead.push_back(path);
  }
  refuseTheLog(run, *source);
  bool equal = false;
  const int readFailure = readFirstLineAgainst(*source, current, equal);
  (void)source->close();
  if (readFailure != 0) {
    failFileOperation(readFailure, FileRole::nodediff, FileOperation::read, path);
  }
  return equal;
}

// The diff's name in its archive; empty for a plain diff.
std::string memberOf(const DiffRun& run, const DiffCandidate& candidate) {
  if (candidate.kind == DiffKind::plain) return {};
  return run.members.at(candidate.name).name;
}

// Why a result may not take this name: it is a file read in this run, a symbolic link, or
// anything else but a regular file. Empty when it may.
std::string refusedResultName(DiffRun& run, const std::string& name, const std::string& path) {
  for (const std::vector<std::string>* read : {&run.listsRead, &run.diffsRead}) {
    for (const std::string& readPath : *read) {
      if (host::sameNameText(readPath, path) ||
          run.fileSystem.sameFileSystemObject(readPath, path)) {
        return "it gives " + name + ", a " + (read == &run.listsRead ? "list" : "file") +
               " read in this run";
      }
    }
  }
  // The name itself, never followed, and before anything is made: a failure to look
  // at it ends the run there.
  host::NameKind kind = host::NameKind::absent;
  if (const int failure = run.fileSystem.examineName(path, false, kind)) {
    failFileOperation(failure, FileRole::result, FileOperation::open, path);
  }
  if (kind == host::NameKind::link) return "it gives " + name + ", which is a symbolic link";
  if (kind != host::NameKind::absent && kind != host::NameKind::regular) {
    return "it gives " + name + ", which is not a regular file";
  }
  return {};
}

FileRole roleOf(DiffFile file) {
  switch (file) {
    case DiffFile::list: return FileRole::input;
    case DiffFile::diff: return FileRole::nodediff;
    case DiffFile::result: return FileRole::result;
  }
  return FileRole::nodediff;
}

NodediffOutcome applyCandidate(DiffRun& run, const DiffCandidate& candidate,
                               const std::string& list) {
  RunState& state = run.state;
  const std::string diffPath = run.inputDir + candidate.name;
  showDiffBeingApplied(state.console, state.settings, candidate.name);
  // The list: the chosen one (a member of its archive, perhaps), or the result before.
  host::OpenSource listSource;
  const std::string listPath = run.inputDir + state.nodelist.file;
  const int listFailure = state.nodelist.member
                              ? archives::openArchiveMember(run.fileSystem, listPath,
                                                            *state.nodelist.member, listSource)
                              : host::openFileSource(run.fileSystem, listPath, listSource);
  if (listFailure != 0) failFileOperation(listFailure, FileRole::input, FileOperation::open);
  refuseTheLog(run, *listSource);
  host::OpenSource diffSource;
  state.diffs.readingMember = memberOf(run, candidate);
  if (const int failure = openDiff(run, candidate, diffSource)) {
    failFileOperation(failure, FileRole::nodediff, FileOperation::open, diffPath);
  }
  refuseTheLog(run, *diffSource);

  std::string resultPath;
  const auto createResult = [&](unsigned dayNumber) {
    ResultFile made;
    const std::string name = resultListName(list, dayNumber);
    resultPath = run.inputDir + name;
    made.refusal = refusedResultName(run, name, resultPath);
    if (!made.refusal.empty()) return made;
    // Neither the list nor the diff may be written over.
    const host::ProtectedFiles protect{listSource->file(), diffSource->file(), {}};
    host::CreatedFile created;
    made.failure = run.fileSystem.createForWriting(resultPath, protect, created);
    if (made.failure != 0) return made;
    run.pending.created = std::move(created);
    run.pending.path = resultPath;
    run.pending.open = true;
    made.handle = run.pending.created.handle;
    if (run.pending.created.placement == host::Placement::through) {
      run.pending.discard();
      made = {};
      made.refusal = "it gives " + name + ", which is not a regular file";
    }
    return made;
  };
  Console& console = state.console;
  NodediffOutcome outcome =
      applyNodediff({&run.fileSystem, listSource.get(), list, diffSource.get(), candidate.name,
                     createResult, [&console] { presentConsole(console); }});
  const auto fail = [&](int failure, FileRole file, FileOperation operation,
                        const std::string& path) {
    run.pending.discard();
    failFileOperation(failure, file, operation, path);
  };
  const auto pathOf = [&](FileRole file) {
    return file == FileRole::nodediff ? diffPath : file == FileRole::result ? resultPath : "";
  };
  if (outcome.kind == NodediffOutcome::Kind::fileFailed) {
    const FileRole file = roleOf(outcome.fileFailure.file);
    fail(outcome.fileFailure.failure, file, outcome.fileFailure.operation, pathOf(file));
  }
  // The result's bytes are on the disk before it can take its name.
  if (run.pending.open) {
    int failure = 0;
    if (outcome.kind == NodediffOutcome::Kind::applied && run.sync) {
      failure = run.fileSystem.syncFile(run.pending.created.handle);
    }
    const int closed = run.pending.close();
    if (failure == 0) failure = closed;
    if (failure != 0) fail(failure, FileRole::result, FileOperation::close, resultPath);
  }
  if (const int failure = listSource->close()) {
    fail(failure, FileRole::input, FileOperation::close, {});
  }
  if (const int failure = diffSource->close()) {
    fail(failure, FileRole::nodediff, FileOperation::close, diffPath);
  }
  if (outcome.kind != NodediffOutcome::Kind::applied) run.pending.discard();
  return outcome;
}

std::string directoryOf(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? std::string(".")
                                             : std::string(path.substr(0, separator + 1));
}

// The checked result takes its name now, unless a break is pending: then the run ends
// there, and only this result's temporary file goes.
void keepResult(DiffRun& run, const DiffCandidate& candidate, const std::string& result) {
  RunState& state = run.state;
  if (host::breakRequested()) throw RunStop{UserBreak{}};
  PendingResult& pending = run.pending;
  const std::string& target =
      pending.created.targetPath.empty() ? pending.path : pending.created.targetPath;
  if (pending.created.placement == host::Placement::copy) {
    if (const int failure =
            run.fileSystem.copyOver(pending.created.temporaryPath, target, run.sync)) {
      const std::string path = pending.path;
      pending.discard();
      failFileOperation(failure, FileRole::result, FileOperation::write, path);
    }
  } else if (const int failure = run.fileSystem.renameFile(pending.created.temporaryPath, target)) {
    const std::string path = pending.path;
    pending.discard();
    failFileOperation(failure, FileRole::result, FileOperation::close, path);
  } else if (run.sync) {
    // A name that may not last is no result: it goes, as the rename's failure would leave it.
    if (const int unsynced = run.fileSystem.syncDirectory(directoryOf(target))) {
      const std::string path = pending.path;
      (void)run.fileSystem.removeFile(target);
      pending.discard();
      failFileOperation(unsynced, FileRole::result, FileOperation::close, path);
    }
  }
  const std::string resultPath = pending.path;
  pending.created = {};
  pending.path.clear();
  state.diffs.applied.push_back(
      {run.inputDir + candidate.name, memberOf(run, candidate), resultPath});
  run.listsRead.push_back(resultPath);
  state.nodelist = {result, result, std::nullopt};
}

}  // namespace

std::optional<RunOutcome> applyDiffs(RunState& state) {
  const RunSettings& settings = state.settings;
  DiffNames names;
  if (!settings.listName.empty()) names.list = settings.listName;
  if (!settings.diffName.empty()) names.diff = settings.diffName;
  DiffRun run(state);
  run.listsRead.push_back(settings.inputDir + state.nodelist.file);
  std::vector<std::string> listing;
  if (const int failure = state.fileSystem.readDirectory(settings.inputDir, listing)) {
    failFileOperation(failure, FileRole::nodediff, FileOperation::open, settings.inputDir);
  }
  const std::vector<DiffCandidate> candidates =
      orderDiffCandidates(listing, names, settings.readArchives);
  if (candidates.empty()) return std::nullopt;
  // The chosen list's own first line decides which diff comes first.
  std::optional<FirstLine> firstLine;
  {
    host::OpenSource source;
    const std::string path = settings.inputDir + state.nodelist.file;
    const int failure =
        state.nodelist.member
            ? archives::openArchiveMember(state.fileSystem, path, *state.nodelist.member, source)
            : host::openFileSource(state.fileSystem, path, source);
    if (failure != 0) failFileOperation(failure, FileRole::input, FileOperation::open);
    refuseTheLog(run, *source);
    if (const int readFailure = readFirstLine(*source, firstLine)) {
      failFileOperation(readFailure, FileRole::input, FileOperation::read);
    }
    (void)source->close();
  }
  if (!firstLine) return std::nullopt;
  const DiffChainCalls calls{[&](const DiffCandidate& candidate, const FirstLine& current) {
                               return candidateMatches(run, candidate, current, names.diff);
                             },
                             [&](const DiffCandidate& candidate, const std::string& list) {
                               return applyCandidate(run, candidate, list);
                             },
                             [&](const DiffCandidate& candidate, const std::string& result) {
                               keepResult(run, candidate, result);
                             },
                             [&](const DiffCandidate&) { run.pending.discard(); }};
  const DiffChain chain = runDiffChain(candidates, state.nodelist.name, *firstLine, calls);
  if (chain.failure) {
    DiffRecord& record = state.diffs;
    record.failedPath = settings.inputDir + chain.failedDiff;
    const auto member = run.members.find(chain.failedDiff);
    if (member != run.members.end()) record.failedMember = member->second.name;
    record.failedOn = chain.list;
    record.reason = chain.failure->reason;
    return RunOutcome{EndedBy::nodediffFails, {}};
  }
  // What the cut writes may not be a file that was read: the lists and the diffs.
  const std::pair<FileRole, std::string> written[] = {
      {FileRole::output, settings.outputDir + state.nodelist.name},
      {FileRole::comments,
       settings.writeComments ? settings.commentsDir + std::string(kCommentsFileName) : ""}};
  for (const auto& [role, path] : written) {
    if (path.empty()) continue;
    for (const std::vector<std::string>* read : {&run.listsRead, &run.diffsRead}) {
      for (const std::string& readPath : *read) {
        if (state.fileSystem.sameFileSystemObject(readPath, path)) {
          failFileOperation(kAccessDenied, role, FileOperation::open);
        }
      }
    }
  }
  return std::nullopt;
}
