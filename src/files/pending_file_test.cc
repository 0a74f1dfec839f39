// SPDX-License-Identifier: MIT
// Pending files on files in memory: a set given its names together holds all the new bytes
// or all the old, whichever call of the way fails; a create is refused where its name is
// another file of the run, saying which.
#include "files/pending_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "memory_file_system.h"

namespace {

// Three files in two directories: one replaces a name, one makes a name that was not there,
// one writes over a name that may not be replaced (built in /tmp, copied at the end).
struct Named {
  std::string path;
  std::string before;  // empty: no file of that name
};
const std::array<Named, 3> kFiles = {{
    {"/out/NODELIST.123", "last week's extract\r\n"},
    {"/out/NODES.CSV", ""},
    {"/cmt/Nodelist.Cmt", "last week's comments\r\n"},
}};

std::string newBytes(size_t file) { return "this run's bytes of file " + std::to_string(file); }

void addWeek(MemoryFileSystem& fileSystem) {
  fileSystem.addDirectory("/out");
  fileSystem.addDirectory("/tmp");
  for (const Named& file : kFiles) {
    if (!file.before.empty()) fileSystem.addFile(file.path, file.before);
  }
  fileSystem.fixedNames.push_back(kFiles[2].path);
}

// Creates, writes, closes and names the three files as a run does, discarding all of them
// at the first failure; the failure's number, 0 when they took their names.
int writeAll(MemoryFileSystem& fileSystem) {
  RunFiles runFiles;
  std::array<PendingFile, 3> files;
  int failure = 0;
  for (size_t at = 0; at < files.size() && failure == 0; ++at) {
    failure = createPending(files[at], fileSystem, FileRole::output, kFiles[at].path, runFiles, {})
                  .number;
    if (failure == 0) failure = fileSystem.writeBytes(files[at].handle, newBytes(at)).number;
  }
  for (PendingFile& file : files) {
    if (failure == 0) failure = closePending(file).number;
  }
  if (failure == 0) {
    PendingFile* const all[] = {&files[0], &files[1], &files[2]};
    failure = givePendingNames(all).number;
  }
  for (PendingFile& file : files) discardPending(file);
  return failure;
}

TEST(PendingFiles, ASetTakesItsNamesAllOrNoneWhicheverCallFails) {
  MemoryFileSystem clean;
  addWeek(clean);
  std::vector<std::pair<std::string, FileCall>> calls;
  clean.onCall = [&](FileCall call, const std::string& path) { calls.emplace_back(path, call); };
  ASSERT_EQ(writeAll(clean), 0);
  for (size_t at = 0; at < kFiles.size(); ++at) {
    ASSERT_EQ(clean.contents(kFiles[at].path), newBytes(at));
  }
  ASSERT_GT(calls.size(), 12u);
  // Each call of the clean run fails in turn: with the host's I/O error, as its K-th call
  // of that operation on that file.
  for (size_t failing = 0; failing < calls.size(); ++failing) {
    const auto& [path, call] = calls[failing];
    int count = 0;
    for (size_t before = 0; before <= failing; ++before) count += calls[before] == calls[failing];
    MemoryFileSystem fileSystem;
    addWeek(fileSystem);
    fileSystem.faults.push_back({path, call, count, EIO});
    const std::string label = "call " + std::to_string(failing + 1) + " (" + path + ")";
    const int failure = writeAll(fileSystem);
    bool allNew = true;
    bool allOld = true;
    for (size_t at = 0; at < kFiles.size(); ++at) {
      const std::string now = fileSystem.contents(kFiles[at].path);
      allNew = allNew && now == newBytes(at);
      allOld = allOld && now == kFiles[at].before;
    }
    EXPECT_TRUE(failure == 0 ? allNew : allOld) << label << " failed with " << failure;
    // Nothing is left under a temporary name, but where its removal was the call that failed.
    for (const auto& [name, entry] : fileSystem.entries) {
      if (entry.directory || call == FileCall::remove) continue;
      EXPECT_TRUE(name == kFiles[0].path || name == kFiles[1].path || name == kFiles[2].path)
          << label << " left " << name;
    }
  }
}

TEST(PendingFiles, ANameThatIsAnotherFileOfTheRunIsRefusedSayingWhich) {
  const struct {
    FileRole role;
    const char* reason;
  } cases[] = {
      {FileRole::input, "it is the input nodelist"},
      {FileRole::output, "it is the output nodelist"},
      {FileRole::comments, "it is the comments file"},
      {FileRole::log, "it is the log"},
      {FileRole::nodediff, "it is a nodediff of this run"},
      {FileRole::result, "it is a list that this run made"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    MemoryFileSystem fileSystem;
    fileSystem.addFile("/in/NODELIST.123", "the list\r\n");
    RunFiles runFiles;
    noteRunFile(runFiles, c.role, "/in/NODELIST.123");
    PendingFile file;
    const FileFailure refused =
        createPending(file, fileSystem, FileRole::comments, "/in/NODELIST.123", runFiles, {});
    EXPECT_EQ(refused.number, 5);
    EXPECT_EQ(refused.file, FileRole::comments);
    EXPECT_EQ(refused.operation, FileOperation::open);
    EXPECT_EQ(refused.reason, c.reason);
    EXPECT_TRUE(fileSystem.created.empty());
    EXPECT_EQ(fileSystem.contents("/in/NODELIST.123"), "the list\r\n");
  }
  // A file that is still to be written, given beside the list, is guarded the same way.
  MemoryFileSystem fileSystem;
  fileSystem.addDirectory("/out");
  RunFiles runFiles;
  const RunFile later{FileRole::output, "/out/NODELIST.123", {}};
  PendingFile file;
  EXPECT_EQ(createPending(file, fileSystem, FileRole::result, "/out/NODELIST.123", runFiles,
                          {true, false, {&later, 1}})
                .reason,
            "it is the output nodelist");
}

TEST(PendingFiles, AMadeFileIsGuardedUntilItIsDiscarded) {
  MemoryFileSystem fileSystem;
  fileSystem.addDirectory("/in");
  RunFiles runFiles;
  PendingFile first;
  ASSERT_EQ(
      createPending(first, fileSystem, FileRole::result, "/in/NODELIST.009", runFiles, {}).number,
      0);
  PendingFile second;
  EXPECT_EQ(createPending(second, fileSystem, FileRole::comments, "/in/NODELIST.009", runFiles, {})
                .reason,
            "it is a list that this run made");
  // Another diff for the same day may try again once the first one's result is gone.
  discardPending(first);
  EXPECT_EQ(
      createPending(second, fileSystem, FileRole::result, "/in/NODELIST.009", runFiles, {}).number,
      0);
  discardPending(second);
  EXPECT_TRUE(fileSystem.contents("/in/NODELIST.009").empty());
  EXPECT_EQ(fileSystem.entries.count("/in/NODELIST.009"), 0u);
}

}  // namespace
