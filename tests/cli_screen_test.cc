// SPDX-License-Identifier: MIT
// The screen of the built krelnl in an 80 by 25 pseudo-terminal, read through libvterm and
// compared with golden fixtures of 25 rows, the cursor and the exit code. Run with
// KRELNL_UPDATE_SCREENS=1 to write the fixtures anew (then read every one of them).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "nodelist_text.h"
#include "process_runner.h"
#include "terminal_harness.h"

namespace {

const std::string kSample = sampleNodelist();

std::string goldenText(const TerminalScreen& screen) {
  return screenText(screen) + "exit " + std::to_string(screen.exitCode) + "\n";
}

// Compares the screen with tests/screens/NAME.txt, and checks that nothing but cursor
// positions and the one clear reached the terminal.
void expectScreen(const TerminalScreen& screen, const std::string& name) {
  const std::string path = std::string(SCREENS_DIR) + "/" + name + ".txt";
  const std::string actual = goldenText(screen);
  if (std::getenv("KRELNL_UPDATE_SCREENS") != nullptr) writeFile(path, actual);
  if (!screensDrawnDirectly()) {
    // The Windows build joins a directory to a name by a backslash, as DOS did; its
    // screens differ from these in that alone.
    const auto slashed = [](std::string text) {
      std::replace(text.begin(), text.end(), '\\', '/');
      return text;
    };
    EXPECT_EQ(slashed(actual), slashed(readFile(path))) << "screen " << name;
    return;
  }
  EXPECT_EQ(actual, readFile(path)) << "screen " << name;
  EXPECT_TRUE(onlyCursorAndClearSequences(screen.rawOutput)) << "screen " << name;
  EXPECT_TRUE(screen.stateChanges.empty()) << "screen " << name << ": " << screen.stateChanges[0];
}

class Screens : public testing::Test {
 protected:
  TempDir temp;
  void SetUp() override {
    makeDirectory(temp / "in");
    makeDirectory(temp / "out");
    writeFile(temp / "in/NODELIST.123", kSample);
  }
  TerminalScreen run(const std::vector<std::string>& words) {
    return runInTerminal(words, temp.path);
  }
};

TEST_F(Screens, UsageWithoutWords) {
  expectScreen(run({}), "usage");
  expectScreen(run({" ", "", "\t"}), "usage");
}

TEST_F(Screens, InvalidSelections) {
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"-S", "-Oout"},
           {"-R5", "-N9", "-Iin", "-Oout"},
           {"-Z1", "-N9", "-Oout"},
           // A letter given again counts once: still a region alone.
           {"-R5", "-R5", "-R5", "-R5", "-Oout"},
           {"-Z1", "-N9", "-Iin", "-Oin"}}) {
    expectScreen(run(words), "invalid_options");
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp / "out"));
}

TEST_F(Screens, EqualDirectories) {
  ASSERT_EQ(::symlink("in", (temp / "link").c_str()), 0);
  for (const auto& words :
       std::vector<std::vector<std::string>>{{"-Z1", "-O\\"},
                                             {"-Z1", "-Iin", "-Oin\\"},
                                             {"-Z1", "-Iin", "-O" + temp.path + "/in"},
                                             {"-Z1", "-Ilink", "-Oin"}}) {
    expectScreen(run(words), "equal_directories");
  }
  EXPECT_EQ(readFile(temp / "in/NODELIST.123"), kSample);
}

TEST_F(Screens, FullRunOfANet) {
  makeDirectory(temp / "cmt");
  expectScreen(run({"-Z2", "-R20", "-N201", "-U", "-S", "-Ccmt", "-Iin", "-Oout", "-H"}),
               "full_run_net");
}

TEST_F(Screens, ZoneOnlyWithProgress) {
  expectScreen(run({"-Z1", "-U", "-Iin", "-Oout", "-1", "-D", "-P"}), "zone_only");
}

TEST_F(Screens, SuppressedZoneAndRegion) {
  expectScreen(run({"-Z2", "-R20", "+Z", "+R", "-Iin", "-Oout"}), "suppressed");
}

TEST_F(Screens, AnArchiveShowsTheFileReadAndTheNameTheOutputBears) {
  makeDirectory(temp / "zips");
  ASSERT_EQ(runProgram("/usr/bin/zip", {"-q", "zips/NODELIST.Z23", "in/NODELIST.123"}, temp.path)
                .exitCode,
            0);
  expectScreen(run({"-Z2", "-S", "--archives", "-Izips", "-Oout"}), "archive");
}

TEST_F(Screens, TheOutputRowShowsTheOutName) {
  expectScreen(run({"-Z2", "-S", "--out-name=R25", "--prune", "-Iin", "-Oout"}), "out_name");
}

TEST_F(Screens, ADamagedListEndsWithTheCrcError) {
  // The sample's header has no CRC field.
  expectScreen(run({"-Z2", "-U", "--check-crc", "-Iin", "-Oout"}), "crc_error");
}

TEST_F(Screens, AListTooOldEndsOutOfDateWithItsExtract) {
  // Day 123 of the header's year 2000 is older than any --max-age= allows.
  std::string old = kSample;
  old.replace(0, old.find('\r'), ";A Nodelist for Tuesday, May 2, 2000 -- Day number 123 : 12345");
  writeFile(temp / "in/NODELIST.123", old);
  expectScreen(run({"-Z2", "-U", "--max-age=366", "-Iin", "-Oout"}), "out_of_date");
  EXPECT_TRUE(fileExists(temp / "out/NODELIST.123"));
}

TEST_F(Screens, TheSampleJobAsTheReadmeShowsIt) {
  // scripts/sample's run on the sample issues, with their time stamps set as it sets them.
  makeDirectory(temp / "samples");
  makeDirectory(temp / "samples/nodelists");
  makeDirectory(temp / "out/sample");
  const std::pair<const char*, int> issues[] = {
      {"NODELIST.352", 2025}, {"NODELIST.359", 2025}, {"NODELIST.001", 2026}};
  for (const auto& [name, year] : issues) {
    const std::string path = temp / ("samples/nodelists/" + std::string(name));
    writeFile(path, readFile(SOURCE_DIR "/samples/nodelists/" + std::string(name)));
    setModificationYear(path, year);
  }
  expectScreen(run({"-Z2", "-R20", "-U", "-S", "-Cout/sample", "-Isamples/nodelists",
                    "-Oout/sample", "-Lout/sample", "--check-crc"}),
               "sample_job");
}

TEST_F(Screens, NodelistNotFound) { expectScreen(run({"-Z2", "-Iout", "-Oin"}), "not_found"); }

TEST_F(Screens, StatisticsRowsAreClearedOverTheCommentsRow) {
  makeDirectory(temp / "a-rather-long-comments-directory");
  expectScreen(run({"-Z2", "-S", "-Ca-rather-long-comments-directory", "-Iin", "-Oout"}),
               "statistics_over_comments");
}

TEST_F(Screens, CommentsFileAndStatisticsAsTheSampleJobRunsThem) {
  expectScreen(run({"-Z2", "-R20", "-U", "-S", "-Cout", "-Iin", "-Oout"}),
               "comments_and_statistics");
}

TEST_F(Screens, LongInputDirectoryWrapsIntoTheOutputRow) {
  const std::string deep = "in/" + std::string(50, 'd');
  makeDirectory(temp / deep);
  writeFile(temp / (deep + "/NODELIST.123"), kSample);
  expectScreen(run({"-Z2", "-I" + deep, "-Oout"}), "long_input_directory");
}

TEST_F(Screens, VeryLongDirectoriesScrollTheScreen) {
  std::string deep = "in";
  for (int i = 0; i < 12; ++i) deep += "/" + std::string(100, static_cast<char>('a' + i));
  makeDirectory(temp / deep);
  writeFile(temp / (deep + "/NODELIST.123"), kSample);
  expectScreen(run({"-Z2", "-I" + deep, "-Oout"}), "scrolled_by_long_directory");
}

TEST_F(Screens, CountersOfZeroAndPastTheirTop) {
  std::string input = crlf({"h", "Zone,7,x", "Region,70", "Host,123456,x"});
  for (int node = 0; node < 65537; ++node) input += ",1\r\n";
  writeFile(temp / "in/NODELIST.123", input);
  expectScreen(run({"-Z7", "-U", "-S", "-Iin", "-Oout"}), "counters_wrapped");
}

TEST_F(Screens, PrematureEnd) {
  expectScreen(run({"-Z2", "-R99", "-U", "-S", "-Iin", "-Oout"}), "premature_end");
}

TEST_F(Screens, FailureReportAtTheCursor) {
  expectScreen(run({"-Z2", "-Iin", "-Omissing"}), "failure_report");
}

TEST_F(Screens, HostileBytesInOptionValuesShowAsGlyphs) {
  const std::vector<std::string> words{"-Z\x1b]0;T", "-R\x07\xff\x9b", "-N\x1b[2J", "-Iin",
                                       "-Oout"};
  expectScreen(run(words), "hostile_option_values");
  TerminalOptions plain;
  plain.lang = "C";
  expectScreen(runInTerminal(words, temp.path, plain), "hostile_option_values_ascii");
}

TEST_F(Screens, HostileBytesInProgressValues) {
  // The zone's number is 7 and the hostile bytes after it, selected as they stand.
  writeFile(temp / "in/NODELIST.123", crlf({"h", std::string("Zone,7\x1b]2;,x", 12),
                                            "Region,\x07\x1b[1m,x", std::string("Host,\0\0,x", 10),
                                            "Host,\x90\x9b\xff\x1b"
                                            "c,x"}));
  expectScreen(run({"-Z7\x1b]2;", "-U", "-Iin", "-Oout"}), "hostile_progress_values");
}

TEST_F(Screens, CtrlCWhileAnOpenWaitsEndsTheRunAtOnce) {
  writeFile(temp / "in/NODELIST.123", crlf({"h", "Zone,1,x", ",1"}));
  writeFile(temp / "out/NODELIST.123", "last week's extract\r\n");
  makeDirectory(temp / "cmt");
  ASSERT_EQ(::mkfifo((temp / "cmt/Nodelist.Cmt").c_str(), 0600), 0);
  TerminalSession* session = startInTerminal({"-Z1", "-U", "-Iin", "-Oout", "-Ccmt"}, temp.path);
  ASSERT_TRUE(waitForText(session, "Output Nodelist"));
  readFor(session, std::chrono::milliseconds(100));
  // The run waits for the comments file's reader, who never comes: the break ends it there.
  typeKeys(session, "\x03");
  const TerminalScreen screen = finishInTerminal(session);
  expectScreen(screen, "ctrl_c_while_an_open_waits");
  EXPECT_EQ(readFile(temp / "out/NODELIST.123"), "last week's extract\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp / "out"),
                          std::filesystem::directory_iterator()),
            1)
      << "a temporary file left";
}

TEST_F(Screens, ALargerTerminalIsUsedWhole) {
  TerminalOptions wide;
  wide.columns = 100;
  wide.rows = 30;
  const TerminalScreen screen = runInTerminal({"-S", "-Oout"}, temp.path, wide);
  EXPECT_EQ(screen.rows[22], std::string(9, ' ') + "                Invalid Options on -Z -R -N");
  EXPECT_EQ(screen.cursorRow, 24);
  EXPECT_EQ(screen.exitCode, 2);
}

}  // namespace
