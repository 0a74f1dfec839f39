// SPDX-License-Identifier: MIT
// The built krelnl with --out-name and --prune on real directories, on every host: the
// extract's own name, which names go after a good run and which stay, the lists and diffs
// that a chain used up, and nothing at all after a failed run. Links and FIFOs are POSIX's
// own rows.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "nodelist_text.h"
#include "process_runner.h"
#include "work_directory.h"

namespace {

#ifdef _WIN32
constexpr bool kStandardErrorCaptured = false;  // the tests' runner under wine keeps it
#else
constexpr bool kStandardErrorCaptured = true;
#endif

const std::string kSample = sampleNodelist();

std::string fixture(const std::string& name) {
  return readFile(std::string(NODEDIFF_FIXTURES) + "/" + name);
}

// The name after a path's last separator, either host's.
std::string baseName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

class Prune : public WorkDirectoryTest {
 protected:
  // The log's lines that begin with `key` (after the time stamp), their text after it.
  std::vector<std::string> logged(const std::string& key) {
    std::vector<std::string> lines;
    std::istringstream log(fileExists(temp / "Krel.Log") ? readFile(temp / "Krel.Log") : "");
    for (std::string line; std::getline(log, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t at = line.find(' ', line.find(' ') + 1) + 1;
      if (line.compare(at, key.size(), key) == 0) lines.push_back(line.substr(at + key.size()));
    }
    return lines;
  }
  std::vector<std::string> prunedNames() {
    std::vector<std::string> pruned;
    for (const std::string& path : logged("pruned: ")) pruned.push_back(baseName(path));
    std::sort(pruned.begin(), pruned.end());
    return pruned;
  }
};

TEST_F(Prune, TheExtractBearsTheOutNameAndTheInputsDayInThreeDigits) {
  const struct {
    std::string input;
    std::vector<std::string> list;  // the words that find the input
    std::string outName;
    std::string output;
  } cases[] = {
      {"NODELIST.123", {}, "--out-name=R25", "R25.123"},
      {"nodelist.5", {}, "--out-name=R25", "R25.005"},
      {"NODELIST.$1F", {}, "--out-name=R25", "R25.031"},
      {"tqwnet.353", {"--list=tqwnet"}, "--out-name=seg_2-a", "seg_2-a.353"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.output);
    TempDir plain;
    makeDirectory(plain / "in");
    makeDirectory(plain / "out");
    writeFile(plain / ("in/" + c.input), kSample);
    std::vector<std::string> words = {"-Z2", "-Iin", "-Oout"};
    words.insert(words.end(), c.list.begin(), c.list.end());
    ASSERT_EQ(runKrelnl(words, plain.path).exitCode, 0);
    makeDirectory(temp / "out");
    writeFile(temp / ("in/" + c.input), kSample);
    words = {"-Z2", "-L.", c.outName};
    words.insert(words.end(), c.list.begin(), c.list.end());
    const CommandRun result = run(words);
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(names("out"), std::vector<std::string>{c.output});
    EXPECT_EQ(readFile(temp / ("out/" + c.output)), readFile(plain / ("out/" + c.input)));
    ASSERT_FALSE(logged("output: ").empty());
    EXPECT_EQ(baseName(logged("output: ").back()), c.output);
    std::filesystem::remove_all(temp / "out");
    std::filesystem::remove(temp / ("in/" + c.input));
  }
}

TEST_F(Prune, AFailureAtTheExtractsCreateNamesTheOutName) {
  writeFile(temp / "in/NODELIST.123", kSample);
  makeDirectory(temp / "out/R25.123");
  const CommandRun result = run({"-Z2", "--out-name=R25", "--prune", "-L."});
  EXPECT_EQ(result.exitCode, 5);
  if (kStandardErrorCaptured) {
    EXPECT_NE(result.standardError.find("out/R25.123"), std::string::npos) << result.standardError;
  }
  ASSERT_FALSE(logged("output: ").empty());
  EXPECT_EQ(baseName(logged("output: ").back()).substr(0, 7), "R25.123");
}

TEST_F(Prune, ABadOutNameIsRefusedBeforeAnythingIsWritten) {
  writeFile(temp / "in/NODELIST.123", kSample);
  const std::vector<std::string> words = {
      "--out-name=",   "--out-name=NINECHARS", "--out-name=a.b", "--out-name=a/b",
      "--out-name=..", "--out-name=a\\b",      "--out-name=a b", "--out-name=R25*"};
  for (const std::string& word : words) {
    SCOPED_TRACE(word);
    const CommandRun result = run({"-Z2", word, "-L."});
    EXPECT_EQ(result.exitCode, 2);
    if (kStandardErrorCaptured) {
      EXPECT_EQ(result.standardError,
                "krelnl: --out-name= needs a name of 1 to 8 letters, digits, _ or - (exit 2)\n");
    }
    EXPECT_TRUE(names("out").empty());
    EXPECT_FALSE(fileExists(temp / "Krel.Log"));
  }
}

TEST_F(Prune, OnlyOtherListsOfTheExtractsNameGo) {
  writeFile(temp / "in/NODELIST.123", kSample);
  const std::vector<std::string> gone = {"R25.$1F", "R25.116", "r25.109", "R25. 95"};
  const std::vector<std::string> kept = {"R25.Z53",        // an archive
                                         "R25.L46",        // another one
                                         "R25.12",         // not three characters
                                         "R25.1234",       // nor here
                                         "R25.abc",        // no day number
                                         "R25",            // no extension
                                         "R25X.116",       // another base name
                                         "NODELIST.116",   // the list's own name, not the extract's
                                         "R25.116.bak",    // a copy
                                         "Nodelist.Cmt"};  // no day number either
  for (const std::string& name : gone) writeFile(temp / ("out/" + name), "old");
  for (const std::string& name : kept) writeFile(temp / ("out/" + name), "other");
  makeDirectory(temp / "out/R25.102");  // a directory so named
  std::vector<std::string> stays = kept;
  stays.push_back("R25.102");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((temp / "out/R25.088").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("R25.102", (temp / "out/R25.081").c_str()), 0);  // to a directory
  ASSERT_EQ(::symlink("missing", (temp / "out/R25.074").c_str()), 0);  // dangling
  ASSERT_EQ(::symlink("R25.123", (temp / "out/R25.067").c_str()), 0);  // to the extract
  stays.insert(stays.end(), {"R25.088", "R25.081", "R25.074", "R25.067"});
#endif
  stays.push_back("R25.123");
  std::sort(stays.begin(), stays.end());
  const CommandRun result = run({"-Z2", "--out-name=R25", "--prune", "-L."});
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(names("out"), stays);
  std::vector<std::string> sortedGone = gone;
  std::sort(sortedGone.begin(), sortedGone.end());
  EXPECT_EQ(prunedNames(), sortedGone);
  EXPECT_TRUE(logged("not pruned: ").empty());
  EXPECT_EQ(readFile(temp / "out/R25.Z53"), "other");
  // Without the word nothing goes.
  writeFile(temp / "out/R25.116", "old");
  EXPECT_EQ(run({"-Z2", "--out-name=R25"}).exitCode, 0);
  EXPECT_TRUE(fileExists(temp / "out/R25.116"));
}

TEST_F(Prune, WithoutAnOutNameTheListsOwnBaseNameGoes) {
  writeFile(temp / "in/tqwnet.360", fixture("tqwnet.360"));
  for (const char* name : {"tqwnet.353", "TQWNET.346", "NODELIST.353"}) {
    writeFile(temp / (std::string("out/") + name), "old");
  }
  const CommandRun result = run({"-Z1337", "--list=tqwnet", "--prune", "-L."});
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(names("out"), (std::vector<std::string>{"NODELIST.353", "tqwnet.360"}));
  EXPECT_EQ(prunedNames(), (std::vector<std::string>{"TQWNET.346", "tqwnet.353"}));
}

// A list too old is still the one cut: its extract took its name, so the older ones go.
TEST_F(Prune, ALateListPrunesAsAGoodRunDoes) {
  writeFile(temp / "in/tqwnet.360", fixture("tqwnet.360"));
  writeFile(temp / "out/tqwnet.353", "old");
  const CommandRun result = run({"-Z1337", "--list=tqwnet", "--prune", "--max-age=1", "-L."});
  ASSERT_EQ(result.exitCode, 7) << result.standardError;
  EXPECT_EQ(names("out"), (std::vector<std::string>{"tqwnet.360"}));
  EXPECT_EQ(prunedNames(), (std::vector<std::string>{"tqwnet.353"}));
}

TEST_F(Prune, NothingGoesAfterAFailedRun) {
  writeFile(temp / "in/NODELIST.123", kSample);
  writeFile(temp / "out/NODELIST.116", "old");
  const std::vector<std::string> failing[] = {
      {"-Z2", "-R99"},            // not found: 3
      {"-Z2", "--check-crc"},     // the sample has no CRC: 8
      {"-Z2", "-Cnowhere/deep"},  // the comments file cannot be made: 3
  };
  for (const auto& words : failing) {
    std::vector<std::string> pruning = words;
    pruning.insert(pruning.end(), {"--prune", "-L."});
    const CommandRun result = run(pruning);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(names("out"), std::vector<std::string>{"NODELIST.116"});
  }
  EXPECT_TRUE(prunedNames().empty());
  EXPECT_TRUE(logged("not pruned: ").empty());
}

// The catch-up over the year end: the lists that the diffs were applied to and the diffs go
// from the inbound with the extracts of weeks before; the list cut and the extract stay.
TEST_F(Prune, WithDiffsTheChainsListsAndDiffsGo) {
  for (const char* name : {"tqwnet.346", "tqwnet.d53", "tqwnet.d60", "tqwnet.d02"}) {
    writeFile(temp / (std::string("in/") + name), fixture(name));
  }
  writeFile(temp / "in/tqwnet.d09", "a diff of a list to come");
  writeFile(temp / "out/tqwnet.346", "last week's extract");
  const CommandRun result = run({"-Z1337", "--list=tqwnet", "--diffs", "--prune", "-L."});
  ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
  EXPECT_EQ(names("in"), (std::vector<std::string>{"tqwnet.002", "tqwnet.d09"}));
  EXPECT_TRUE(readFile(temp / "in/tqwnet.002") == fixture("tqwnet.002"));
  EXPECT_EQ(names("out"), std::vector<std::string>{"tqwnet.002"});
  EXPECT_EQ(prunedNames(),
            (std::vector<std::string>{"tqwnet.346", "tqwnet.346", "tqwnet.353", "tqwnet.360",
                                      "tqwnet.d02", "tqwnet.d53", "tqwnet.d60"}));
  // Without --diffs the inbound is never touched.
  writeFile(temp / "in/tqwnet.346", fixture("tqwnet.346"));
  EXPECT_EQ(run({"-Z1337", "--list=tqwnet", "--prune"}).exitCode, 0);
  EXPECT_EQ(names("in"), (std::vector<std::string>{"tqwnet.002", "tqwnet.346", "tqwnet.d09"}));
}

#ifdef _WIN32
TEST_F(Prune, AReadOnlyListThatCannotGoIsLoggedAndTheRunStillSucceeds) {
  writeFile(temp / "in/NODELIST.123", kSample);
  writeFile(temp / "out/NODELIST.116", "old");
  writeFile(temp / "out/NODELIST.109", "old");
  std::filesystem::permissions(temp / "out/NODELIST.116", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  const CommandRun result = run({"-Z2", "--prune", "-L."});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(names("out"), (std::vector<std::string>{"NODELIST.116", "NODELIST.123"}));
  EXPECT_EQ(prunedNames(), std::vector<std::string>{"NODELIST.109"});
  ASSERT_EQ(logged("not pruned: ").size(), 1u);
  EXPECT_NE(logged("not pruned: ")[0].find("NODELIST.116: "), std::string::npos);
  std::filesystem::permissions(temp / "out/NODELIST.116", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}
#else
// A name planted in the output directory by someone else leads to a file of theirs: the
// link goes, never what it leads to.
TEST_F(Prune, ALinkPlantedAsAnOldListGoesAndItsTargetStays) {
  writeFile(temp / "in/NODELIST.123", kSample);
  writeFile(temp / "victim", "a file of another");
  makeDirectory(temp / "victims");
  writeFile(temp / "victims/NODELIST.100", "another's list");
  ASSERT_EQ(::symlink("../victim", (temp / "out/NODELIST.116").c_str()), 0);
  ASSERT_EQ(::symlink("../victims/NODELIST.100", (temp / "out/NODELIST.109").c_str()), 0);
  // And one to the input list, which stays the input.
  ASSERT_EQ(::symlink("../in/NODELIST.123", (temp / "out/NODELIST.102").c_str()), 0);
  const CommandRun result = run({"-Z2", "--prune", "-L."});
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(names("out"), (std::vector<std::string>{"NODELIST.102", "NODELIST.123"}));
  EXPECT_EQ(readFile(temp / "victim"), "a file of another");
  EXPECT_EQ(readFile(temp / "victims/NODELIST.100"), "another's list");
  EXPECT_EQ(readFile(temp / "in/NODELIST.123"), kSample);
  EXPECT_EQ(prunedNames(), (std::vector<std::string>{"NODELIST.109", "NODELIST.116"}));
}

// The extract under its out-name is a file of the run from the start: a diff's result that
// is a hard link of it is refused before anything is written.
TEST_F(Prune, ADiffsResultIsNeverTheOutNamedExtract) {
  writeFile(temp / "in/NODELIST.360", fixture("tqwnet.360"));
  writeFile(temp / "in/NODEDIFF.002", fixture("tqwnet.d02"));
  writeFile(temp / "out/R25.002", "last week's extract\r\n");
  ASSERT_EQ(::link((temp / "out/R25.002").c_str(), (temp / "in/NODELIST.002").c_str()), 0);
  setModificationYear(temp / "in/NODELIST.002", 2025);  // last year's list of that day
  const CommandRun result = run({"-Z1337", "--diffs", "--out-name=R25", "--prune"});
  EXPECT_EQ(result.exitCode, 5) << result.standardError;
  EXPECT_EQ(result.standardOutput, "Runtime error 005 at 0006:0001.\n");
  EXPECT_EQ(readFile(temp / "out/R25.002"), "last week's extract\r\n");
  EXPECT_EQ(names("in"),
            (std::vector<std::string>{"NODEDIFF.002", "NODELIST.002", "NODELIST.360"}));
}

// The archived diff stays where its plain list and plain diff go: 001 + Z08 -> 008, 008 +
// 015 -> 015.
TEST_F(Prune, WithDiffsAnArchivedDiffStays) {
  if (!canRunHostPrograms()) GTEST_SKIP() << "the host's zip cannot be started";
  for (const char* day : {"001", "008", "015"}) {
    ASSERT_EQ(runProgram(GENERATOR_BINARY,
                         {"--seed", "5", "--bytes", "60K", "--day", day,
                          std::string("src/NODELIST.") + day},
                         temp.path)
                  .exitCode,
              0);
  }
  for (const auto& [from, to, diff] :
       {std::tuple{"src/NODELIST.001", "src/NODELIST.008", "src/NODEDIFF.008"},
        std::tuple{"src/NODELIST.008", "src/NODELIST.015", "in/NODEDIFF.015"}}) {
    ASSERT_EQ(runProgram(MAKE_NODEDIFF_BINARY, {"--check", from, to, diff}, temp.path).exitCode, 0);
  }
  writeFile(temp / "in/NODELIST.001", readFile(temp / "src/NODELIST.001"));
  shell("cd src && zip -q ../in/NODEDIFF.Z08 NODEDIFF.008");
  const CommandRun result = run({"-Z2", "--diffs", "--archives", "--prune", "-L."});
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(names("in"), (std::vector<std::string>{"NODEDIFF.Z08", "NODELIST.015"}));
  EXPECT_TRUE(readFile(temp / "in/NODELIST.015") == readFile(temp / "src/NODELIST.015"));
  EXPECT_EQ(prunedNames(),
            (std::vector<std::string>{"NODEDIFF.015", "NODELIST.001", "NODELIST.008"}));
}
#endif

}  // namespace
