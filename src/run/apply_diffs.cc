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
#include "files/file_names.h"
#include "files/pending_file.h"
#include "files/run_files.h"
#include "host/signals.h"
#include "records/run_stop.h"
#include "records/text.h"
#include "run/run_state.h"

namespace {

// The result being written: under its temporary name until it takes its own, and removed
// on every other way out, a break or a failure thrown included.
struct PendingResult {
  PendingFile file;

  PendingResult() = default;
  ~PendingResult() { discard(); }
  PendingResult(const PendingResult&) = delete;
  PendingResult& operator=(const PendingResult&) = delete;

  bool open() const { return file.handle.id >= 0; }
  void discard() {
    discardPending(file);
    file = {};
  }
};

struct DiffRun {
  RunState& state;
  host::FileSystem& fileSystem;
  const std::string& inputDir;
  bool sync;
  RunFiles& runFiles;
  std::map<std::string, archives::FoundMember> members;  // an archived candidate's diff
  std::set<std::string> withoutDiff;                     // archived candidates that hold none
  PendingResult pending;

  explicit DiffRun(RunState& runState)
      : state(runState),
        fileSystem(runState.fileSystem),
        inputDir(runState.settings.inputDir),
        sync(!runState.settings.noSync),
        runFiles(runState.runFiles) {}
};

// A result of the chain as the cut takes it: the extract bears --out-name's name, if any.
ChosenNodelist resultList(const RunSettings& settings, const std::string& name) {
  return {name, name, std::nullopt,
          outputNameFor(name, listBaseName(settings).size(), settings.outName)};
}

bool isDayName(std::string_view name, std::string_view base) {
  if (!matchesNodelistPattern(name, base) || name.size() <= base.size() + 1) return false;
  return parseDayNumber(name.substr(base.size() + 1)).has_value();
}

// Opens a candidate as a source of its bytes: a regular file (nothing else is waited for),
// or the member of an archive; the open's failure otherwise.
Status openDiff(DiffRun& run, const DiffCandidate& candidate, host::OpenSource& source) {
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
  if (const Status failure = run.fileSystem.examineName(path, true, kind)) {
    failFileOperation(failure, FileRole::nodediff, FileOperation::open, path);
  }
  if (kind != host::NameKind::regular || run.withoutDiff.contains(candidate.name)) return false;
  if (candidate.kind == DiffKind::archived && !run.members.contains(candidate.name)) {
    const archives::MemberSearch search = archives::searchArchiveMember(
        run.fileSystem, path,
        [diffBase](std::string_view name) { return isDayName(name, diffBase); });
    if (search.failure.number == kFileNotFound) return false;
    if (search.failure) {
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
  const Status failure = openDiff(run, candidate, source);
  if (failure.number == kFileNotFound) return false;
  if (failure) failFileOperation(failure, FileRole::nodediff, FileOperation::open, path);
  noteRunFile(run.runFiles, FileRole::nodediff, path);
  refuseReadingTheLog(run.fileSystem, run.runFiles, *source, FileRole::nodediff);
  bool equal = false;
  const Status readFailure = readFirstLineAgainst(*source, current, equal);
  (void)source->close();
  if (readFailure) {
    failFileOperation(readFailure, FileRole::nodediff, FileOperation::read, path);
  }
  return equal;
}

// The diff's name in its archive; empty for a plain diff.
std::string memberOf(const DiffRun& run, const DiffCandidate& candidate) {
  if (candidate.kind == DiffKind::plain) return {};
  return run.members.at(candidate.name).name;
}

// Why a result may not take this name: it names a file read in this run. Empty when not.
std::string readInThisRun(const DiffRun& run, const std::string& name, const std::string& path) {
  for (const RunFile& file : run.runFiles.files) {
    const bool list = file.role == FileRole::input || file.role == FileRole::result;
    if (!list && file.role != FileRole::nodediff) continue;
    if (host::sameNameText(file.path, path) ||
        run.fileSystem.sameFileSystemObject(file.path, path)) {
      return "it gives " + name + ", a " + (list ? "list" : "file") + " read in this run";
    }
  }
  return {};
}

// The result's name as it stands, never followed: why it may not be made there (a link,
// whoever owns it, a directory, a FIFO, a device), empty when it is absent or a regular
// file. A failure to look ends the run at the result's open.
std::string examineResultName(DiffRun& run, const std::string& name, const std::string& path) {
  host::NameKind kind = host::NameKind::absent;
  if (const Status failure = run.fileSystem.examineName(path, false, kind)) {
    failFileOperation(failure, FileRole::result, FileOperation::open, path);
  }
  switch (kind) {
    case host::NameKind::absent:
    case host::NameKind::regular: return {};
    case host::NameKind::symbolicLink: return name + " is a symbolic link";
    case host::NameKind::directory: return name + " is a directory";
    case host::NameKind::fifo: return name + " is a FIFO";
    case host::NameKind::device: return name + " is a device";
    case host::NameKind::other: break;
  }
  return name + " is not a regular file";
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
  if (const Status failure =
          openChosenList(run.fileSystem, state.settings, state.nodelist, listSource)) {
    failFileOperation(failure, FileRole::input, FileOperation::open);
  }
  refuseReadingTheLog(run.fileSystem, run.runFiles, *listSource, FileRole::input);
  host::OpenSource diffSource;
  state.diffs.readingMember = memberOf(run, candidate);
  if (const Status failure = openDiff(run, candidate, diffSource)) {
    failFileOperation(failure, FileRole::nodediff, FileOperation::open, diffPath);
  }
  refuseReadingTheLog(run.fileSystem, run.runFiles, *diffSource, FileRole::nodediff);

  std::string resultPath;
  const auto createResult = [&](unsigned dayNumber) {
    ResultFile made;
    const std::string name = resultListName(list, dayNumber);
    resultPath = run.inputDir + name;
    made.refusal = examineResultName(run, name, resultPath);
    if (made.refusal.empty()) made.refusal = readInThisRun(run, name, resultPath);
    if (!made.refusal.empty()) return made;
    // Neither the list nor the diff being read, nor a file that the run writes after, the
    // extract this result would give and the comments file, of which it may be another
    // name. One that is a symbolic link is refused at its own create, where it leads here.
    const RunSettings& settings = state.settings;
    std::vector<RunFile> also = {{FileRole::input, {}, listSource->file()},
                                 {FileRole::nodediff, {}, diffSource->file()}};
    const std::pair<FileRole, std::string> later[] = {
        {FileRole::output, settings.outputDir + extractName(resultList(settings, name))},
        {FileRole::comments,
         settings.writeComments ? settings.commentsDir + std::string(kCommentsFileName) : ""},
        {FileRole::json, settings.jsonPath},
        {FileRole::csv, settings.csvPath},
        {FileRole::binkd, settings.binkdPath}};
    for (const auto& [role, path] : later) {
      host::NameKind kind = host::NameKind::absent;
      if (!path.empty() && run.fileSystem.examineName(path, false, kind).ok() &&
          kind != host::NameKind::symbolicLink) {
        also.push_back({role, path, {}});
      }
    }
    const FileFailure failure = createPending(run.pending.file, run.fileSystem, FileRole::result,
                                              resultPath, run.runFiles, {run.sync, false, also});
    if (failure.number != 0) stopRunWith(failure);
    made.handle = run.pending.file.handle;
    return made;
  };
  Console& console = state.console;
  NodediffOutcome outcome =
      applyNodediff({&run.fileSystem, listSource.get(), list, diffSource.get(), candidate.name,
                     createResult, [&console] { presentConsole(console); }, false, run.sync});
  const auto fail = [&](const Status& failure, FileRole file, FileOperation operation,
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
  if (run.pending.open()) {
    if (outcome.kind != NodediffOutcome::Kind::applied) run.pending.file.sync = false;
    if (const FileFailure failure = closePending(run.pending.file); failure.number != 0) {
      run.pending.discard();
      stopRunWith(failure);
    }
  }
  if (const Status failure = listSource->close()) {
    fail(failure, FileRole::input, FileOperation::close, {});
  }
  if (const Status failure = diffSource->close()) {
    fail(failure, FileRole::nodediff, FileOperation::close, diffPath);
  }
  if (outcome.kind != NodediffOutcome::Kind::applied) run.pending.discard();
  return outcome;
}

// The checked result takes its name now, unless a break is pending: then the run ends
// there, and only this result's temporary file goes.
void keepResult(DiffRun& run, const DiffCandidate& candidate, const std::string& result) {
  RunState& state = run.state;
  if (host::breakRequested()) throw RunStop{UserBreak{}};
  PendingFile* const taking[] = {&run.pending.file};
  if (const FileFailure failure = givePendingNames(taking); failure.number != 0) {
    run.pending.discard();
    stopRunWith(failure);
  }
  const std::string resultPath = run.pending.file.path;
  run.pending.file = {};
  state.diffs.applied.push_back(
      {run.inputDir + candidate.name, memberOf(run, candidate), resultPath});
  state.nodelist = resultList(state.settings, result);
}

}  // namespace

std::optional<RunOutcome> applyDiffs(RunState& state) {
  const RunSettings& settings = state.settings;
  const DiffNames names{std::string(listBaseName(settings)), std::string(diffBaseName(settings))};
  DiffRun run(state);
  noteRunFile(run.runFiles, FileRole::input, chosenListPath(settings, state.nodelist));
  if (!state.nodelist.member) state.diffs.firstList = chosenListPath(settings, state.nodelist);
  std::vector<std::string> listing;
  if (const Status failure = state.fileSystem.readDirectory(settings.inputDir, listing)) {
    failFileOperation(failure, FileRole::nodediff, FileOperation::open, settings.inputDir);
  }
  const std::vector<DiffCandidate> candidates =
      orderDiffCandidates(listing, names, settings.readArchives);
  // Every candidate is left alone where none can be tried, and where none matched.
  if (candidates.empty()) {
    state.diffs.leftAlone = 0;
    return std::nullopt;
  }
  // The chosen list's own first line decides which diff comes first.
  std::optional<FirstLine> firstLine;
  {
    host::OpenSource source;
    if (const Status failure = openChosenList(state.fileSystem, settings, state.nodelist, source)) {
      failFileOperation(failure, FileRole::input, FileOperation::open);
    }
    refuseReadingTheLog(run.fileSystem, run.runFiles, *source, FileRole::input);
    if (const Status readFailure = readFirstLine(*source, firstLine)) {
      failFileOperation(readFailure, FileRole::input, FileOperation::read);
    }
    (void)source->close();
  }
  if (!firstLine) {
    state.diffs.leftAlone = candidates.size();
    return std::nullopt;
  }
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
  if (chain.steps.empty() && !chain.failure) state.diffs.leftAlone = candidates.size();
  if (chain.failure) {
    DiffRecord& record = state.diffs;
    record.failedPath = settings.inputDir + chain.failedDiff;
    const auto member = run.members.find(chain.failedDiff);
    if (member != run.members.end()) record.failedMember = member->second.name;
    record.failedOn = chain.list;
    record.reason = chain.failure->reason;
    return RunOutcome{EndedBy::nodediffFails, {}};
  }
  return std::nullopt;
}
