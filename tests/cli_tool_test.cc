// SPDX-License-Identifier: MIT
// KrelNl as an installed Linux command: --help and --version, the manual page, the
// install tree, and the nodelist generator that the samples and benchmarks use.
#include <gtest/gtest.h>
#include <filesystem>

#include "process_runner.h"
#include "terminal_harness.h"

namespace {

TEST(Tool, HelpAndVersionPrintAndLeaveTheScreenAlone) {
  TempDir temp;
  // The help text is the golden file's, and fits a terminal of 80 columns.
  const std::string usage = readFile(SOURCE_DIR "/tests/golden/help.txt");
  for (size_t start = 0; start < usage.size();) {
    const size_t end = usage.find('\n', start);
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
    start = end + 1;
  }
  const struct {
    std::vector<std::string> words;
    std::string text;
  } cases[] = {
      {{"--help"}, usage},
      {{"-Z1", "--help"}, usage},
      {{"--version"}, "KrelNl v2.00\n"},
  };
  for (const auto& c : cases) {
    const CommandRun run = runKrelnl(c.words, temp.path);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput, c.text);
    // In a terminal the same text arrives through the standard output alone: no clear,
    // no cursor positioning.
    const TerminalScreen screen = runInTerminal(c.words, temp.path);
    EXPECT_EQ(screen.exitCode, 0);
    EXPECT_EQ(screen.rawOutput.find('\x1b'), std::string::npos);
  }
  EXPECT_EQ(runKrelnl({"--Z1"}, temp.path).exitCode, 2) << "--Z1 is an ordinary word";
  EXPECT_TRUE(std::filesystem::is_empty(temp.path));
}

TEST(Tool, ManualPageRendersWithoutWarnings) {
  TempDir temp;
  const CommandRun run = runProgram(
      "/bin/sh", {"-c", "groff -man -ww -z " SOURCE_DIR "/docs/krelnl.1 2>&1"}, temp.path);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardOutput, "");
}

TEST(Tool, InstallPutsTheBinaryAndThePageInPlace) {
  TempDir prefix;
  const CommandRun install =
      runProgram("/usr/bin/cmake", {"--install", BUILD_DIR, "--prefix", prefix.path}, prefix.path);
  ASSERT_EQ(install.exitCode, 0) << install.standardOutput;
  EXPECT_TRUE(fileExists(prefix / "bin/krelnl"));
  // The page compressed, as man reads it; the documents a Debian package carries.
  const CommandRun page = runProgram(
      "/bin/sh", {"-c", "gzip -dc share/man/man1/krelnl.1.gz | cmp - " SOURCE_DIR "/docs/krelnl.1"},
      prefix.path);
  EXPECT_EQ(page.exitCode, 0) << page.standardOutput;
  EXPECT_TRUE(fileExists(prefix / "share/doc/krelnl/copyright"));
  EXPECT_TRUE(fileExists(prefix / "share/doc/krelnl/changelog.gz"));
  const CommandRun version = runProgram(prefix / "bin/krelnl", {"--version"}, prefix.path);
  EXPECT_EQ(version.standardOutput, "KrelNl v2.00\n");
}

TEST(Generator, SameSeedSameBytesAndEveryLevelExtracts) {
  TempDir temp;
  makeDirectory(temp / "in");
  makeDirectory(temp / "again");
  makeDirectory(temp / "out");
  for (const std::string where : {"in", "again"}) {
    const CommandRun run = runProgram(
        GENERATOR_BINARY, {"--seed", "7", "--bytes", "300K", where + "/NODELIST.100"}, temp.path);
    ASSERT_EQ(run.exitCode, 0);
  }
  const std::string nodelist = readFile(temp / "in/NODELIST.100");
  EXPECT_EQ(nodelist, readFile(temp / "again/NODELIST.100"));
  EXPECT_GT(nodelist.size(), 290u * 1024);
  EXPECT_EQ(nodelist.back(), '\x1a');
  for (const char* kind : {"\r\nZone,3,", "\r\nRegion,20,", "\r\nHost,200,", "\r\nHub,", "\r\nPvt,",
                           "\r\nHold,", "\r\nDown,", "\r\n;A ", "\r\n;S "}) {
    EXPECT_NE(nodelist.find(kind), std::string::npos) << kind;
  }
  bool longEntry = false;
  for (size_t start = 0, end; (end = nodelist.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    longEntry = longEntry || end - start >= 150;
  }
  EXPECT_TRUE(longEntry);
  size_t bareLineFeeds = 0;
  for (size_t at = nodelist.find('\n'); at != std::string::npos; at = nodelist.find('\n', at + 1)) {
    bareLineFeeds += nodelist[at - 1] != '\r';
  }
  EXPECT_EQ(bareLineFeeds, 0u) << "CR LF line ends";
  // The header's five digits are the CRC-16 of the body, computed here independently.
  const CommandRun crc = runProgram(
      "/usr/bin/python3",
      {"-c",
       "import binascii,sys; d=open(sys.argv[1],'rb').read(); h=d.index(b'\\r\\n');"
       " print('%05d' % binascii.crc_hqx(d[h+2:d.index(b'\\x1a')], 0), d[h-5:h].decode())",
       "in/NODELIST.100"},
      temp.path);
  ASSERT_EQ(crc.exitCode, 0);
  EXPECT_EQ(crc.standardOutput.substr(0, 5) + "\n", crc.standardOutput.substr(6))
      << "the header's field against the body's CRC";

  for (const std::vector<std::string>& selection :
       std::vector<std::vector<std::string>>{{"-Z1"},
                                             {"-Z2"},
                                             {"-Z3"},
                                             {"-Z2", "-R20"},
                                             {"-Z3", "-R30"},
                                             {"-Z2", "-R20", "-N200"},
                                             {"-Z1", "-R10", "-N100"}}) {
    std::vector<std::string> words = selection;
    words.insert(words.end(), {"-Iin", "-Oout", "-S", "-U", "-Cout"});
    EXPECT_EQ(runKrelnl(words, temp.path).exitCode, 0) << testing::PrintToString(selection);
    EXPECT_GT(readFile(temp / "out/NODELIST.100").size(), 100u)
        << testing::PrintToString(selection);
  }
  EXPECT_EQ(readFile(temp / "in/NODELIST.100"), nodelist);
}

}  // namespace
