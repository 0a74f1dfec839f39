// SPDX-License-Identifier: MIT
#include "run/prune_lists.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "memory_file_system.h"
#include "nodelist_text.h"
#include "run/run_sequence.h"
#include "run/run_state.h"

namespace {

TEST(PruneLists, ANameIsTheBaseInAnyCaseAndThreeCharactersOfADayNumber) {
  for (const char* name : {"R25.123", "r25.001", "R25.$1F", "R25. 12", "R25.-01", "R25.+12"}) {
    EXPECT_TRUE(isPrunableName(name, "R25")) << name;
  }
  for (const char* name : {"R25.12", "R25.1234", "R25.Z53", "R25.1.2", "R25X.123", "R2.123", "R25",
                           "R25.", "R25_123", "R25.12a"}) {
    EXPECT_FALSE(isPrunableName(name, "R25")) << name;
  }
}

// A removal refused by the host is logged with the host's words, the other names still go,
// and the run keeps its exit status.
TEST(PruneLists, ARemovalThatFailsIsLoggedAndChangesNoExitStatus) {
  MemoryFileSystem fileSystem;
  fileSystem.addFile("/in/NODELIST.123", sampleNodelist());
  fileSystem.addFile("/out/NODELIST.109", "old");
  fileSystem.addFile("/out/NODELIST.116", "old");
  fileSystem.addDirectory("/log");
  fileSystem.faults = {{"/out/NODELIST.109", FileCall::remove, 1, EACCES}};
  auto state = std::make_unique<RunState>(fileSystem);
  EXPECT_EQ(runOnState(*state, {"-Z2", "-I/in", "-O/out", "-L/log", "--prune"}), 0);
  EXPECT_EQ(fileSystem.contents("/out/NODELIST.109"), "old");
  EXPECT_FALSE(fileSystem.entries.contains("/out/NODELIST.116"));
  const std::string log = fileSystem.contents("/log/Krel.Log");
  EXPECT_NE(log.find(" not pruned: /out/NODELIST.109: Permission denied\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find(" pruned: /out/NODELIST.116\n"), std::string::npos) << log;
  EXPECT_NE(log.find("(exit code 0)\n"), std::string::npos) << log;
}

}  // namespace
