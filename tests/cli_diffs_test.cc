// SPDX-License-Identifier: MIT
// The built krelnl with --diffs on real files, on every host: a network's own week, chains
// of diffs, a diff that does not apply, a diff in a ZIP; the lists made by the generator
// and the diffs by the diff maker (which checks each by applying it). Links and FIFOs are
// POSIX's own rows, at the end.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string_view>

#include "files/crc16.h"
#include "process_runner.h"
#include "work_directory.h"

namespace {

#ifdef _WIN32
constexpr bool kStandardErrorCaptured = false;  // the tests' runner under wine keeps it
constexpr std::string_view kLineEnd = "\r\n";   // the program's lines are Windows' there
#else
constexpr bool kStandardErrorCaptured = true;
constexpr std::string_view kLineEnd = "\n";
#endif

class Diffs : public WorkDirectoryTest {
 protected:
  CommandRun run(std::vector<std::string> arguments) {
    arguments.emplace_back("--diffs");
    return WorkDirectoryTest::run(arguments);
  }
  // A list of the week `day`; lists of one seed differ in their headers alone.
  void generate(const std::string& path, int day, int seed, const std::string& size = "60K") {
    ASSERT_EQ(runProgram(GENERATOR_BINARY,
                         {"--seed", std::to_string(seed), "--bytes", size, "--day",
                          std::to_string(day), path},
                         temp.path)
                  .exitCode,
              0);
  }
  void makeDiff(const std::string& from, const std::string& to, const std::string& diff) {
    ASSERT_EQ(runProgram(MAKE_NODEDIFF_BINARY, {"--check", from, to, diff}, temp.path).exitCode, 0);
  }
  // The extract of zone 2 from a list read plain, without --diffs.
  std::string plainCut(const std::string& list, const std::string& name,
                       std::vector<std::string> words = {"-Z2"}) {
    TempDir plain;
    makeDirectory(plain / "in");
    makeDirectory(plain / "out");
    writeFile(plain / ("in/" + name), readFile(list));
    words.insert(words.end(), {"-Iin", "-Oout"});
    EXPECT_EQ(runKrelnl(words, plain.path).exitCode, 0);
    return readFile(plain / ("out/" + name));
  }
};

std::string fixture(const std::string& name) {
  return readFile(std::string(NODEDIFF_FIXTURES) + "/" + name);
}

TEST_F(Diffs, ARealNetworksWeekGivesItsNextListAndTheCutOfIt) {
  writeFile(temp / "in/tqwnet.353", fixture("tqwnet.353"));
  writeFile(temp / "in/tqwnet.d60", fixture("tqwnet.d60"));
  const CommandRun result = run({"-Z1337", "--list=tqwnet"});
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(names("in"), (std::vector<std::string>{"tqwnet.353", "tqwnet.360", "tqwnet.d60"}));
  EXPECT_TRUE(readFile(temp / "in/tqwnet.360") == fixture("tqwnet.360"));
  EXPECT_TRUE(readFile(temp / "in/tqwnet.d60") == fixture("tqwnet.d60"));
  EXPECT_EQ(names("out"), std::vector<std::string>{"tqwnet.360"});
  EXPECT_TRUE(readFile(temp / "out/tqwnet.360") ==
              plainCut(std::string(NODEDIFF_FIXTURES) + "/tqwnet.360", "tqwnet.360",
                       {"-Z1337", "--list=tqwnet"}));
  // Run again, the diff is for a list of last week: left alone, the cut is the same.
  EXPECT_EQ(run({"-Z1337", "--list=tqwnet"}).exitCode, 0);
  EXPECT_EQ(names("in"), (std::vector<std::string>{"tqwnet.353", "tqwnet.360", "tqwnet.d60"}));
}

// A catch-up across the year end, then the week after: every result bears this year's
// time stamp, and the headers' years keep the new year's list the newest.
TEST_F(Diffs, AYearEndMadeInOneRunStaysTheNewestTheWeekAfter) {
  for (const char* name : {"tqwnet.346", "tqwnet.d53", "tqwnet.d60", "tqwnet.d02"}) {
    writeFile(temp / (std::string("in/") + name), fixture(name));
  }
  const CommandRun catchUp = run({"-Z1337", "--list=tqwnet"});
  ASSERT_EQ(catchUp.exitCode, 0) << catchUp.standardOutput << catchUp.standardError;
  for (const char* name : {"tqwnet.353", "tqwnet.360", "tqwnet.002"}) {
    EXPECT_TRUE(readFile(temp / (std::string("in/") + name)) == fixture(name)) << name;
  }
  EXPECT_EQ(names("out"), std::vector<std::string>{"tqwnet.002"});
  for (const char* name : {"tqwnet.d53", "tqwnet.d60", "tqwnet.d02"}) {
    std::filesystem::remove(temp / (std::string("in/") + name));
  }
  std::filesystem::remove(temp / "out/tqwnet.002");
  const CommandRun nextWeek = run({"-Z1337", "--list=tqwnet"});
  ASSERT_EQ(nextWeek.exitCode, 0) << nextWeek.standardOutput << nextWeek.standardError;
  EXPECT_EQ(names("out"), std::vector<std::string>{"tqwnet.002"});
  EXPECT_TRUE(readFile(temp / "out/tqwnet.002") ==
              plainCut(std::string(NODEDIFF_FIXTURES) + "/tqwnet.002", "tqwnet.002",
                       {"-Z1337", "--list=tqwnet"}));
}

TEST_F(Diffs, TheListIsBroughtUpToDateAsFarAsTheDiffsGo) {
  // The seeds decide what the diffs hold. Days 1 and 8 share seed 5, and 15 and 22 share seed 6,
  // so those steps change the header alone; the step from 8 to 15 changes the seed and with it the
  // body.
  generate("src/NODELIST.001", 1, 5);
  generate("src/NODELIST.008", 8, 5);
  generate("src/NODELIST.015", 15, 6);
  generate("src/NODELIST.022", 22, 6);
  generate("src/OTHER.001", 1, 9);
  generate("src/OTHER.008", 8, 9);
  // Each diff starts from the list the one before it gives, so 022 can be applied only after 008
  // and 015.
  makeDiff("src/NODELIST.001", "src/NODELIST.008", "src/NODEDIFF.008");
  makeDiff("src/NODELIST.008", "src/NODELIST.015", "src/NODEDIFF.015");
  makeDiff("src/NODELIST.015", "src/NODELIST.022", "src/NODEDIFF.022");
  makeDiff("src/OTHER.001", "src/OTHER.008", "src/OTHER.D08");
  // Source and target names are separate so that a row can present a diff under another name, such
  // as NODEDIFF.008 as NODELIST.D08.
  const auto copy = [this](const std::string& from, const std::string& to) {
    writeFile(temp / ("in/" + to), readFile(temp / ("src/" + from)));
  };
  const struct {
    const char* label;
    std::function<void()> setUp;  // in/ holds NODELIST.001 already
    std::vector<std::string> words;
    std::vector<std::string> results;  // the lists the diffs gave, as in/ holds them
    std::string cut;                   // the list the extract is cut from
  } cases[] = {
      {"a chain of three, in any listing order",
       [&] {
         // Put down out of order: the run has to find the order 008, 015, 022 itself.
         copy("NODEDIFF.022", "NODEDIFF.022");
         copy("NODEDIFF.008", "NODEDIFF.008");
         copy("NODEDIFF.015", "NODEDIFF.015");
       },
       {},
       {"NODELIST.008", "NODELIST.015", "NODELIST.022"},
       "NODELIST.022"},
      {"a MakeNL diff under the list's name",
       [&] { copy("NODEDIFF.008", "NODELIST.D08"); },
       {},
       {"NODELIST.008"},
       "NODELIST.008"},
      {"a diff for another list is left alone",
       [&] { copy("OTHER.D08", "NODEDIFF.008"); },
       {},
       {},
       "NODELIST.001"},
      {"last year's list of that name is replaced",
       [&] {
         copy("NODEDIFF.008", "NODEDIFF.008");
         writeFile(temp / "in/NODELIST.008", "last year's list\r\n");
         // The name alone would make this the list of day 8, later than 001. The old modification
         // year marks it as stale, so the diff's result must take its place.
         setModificationYear(temp / "in/NODELIST.008", 2020);
       },
       {},
       {"NODELIST.008"},
       "NODELIST.008"},
      {"--diff= names the diffs",
       [&] { copy("NODEDIFF.008", "WEEKLY.008"); },
       {"--diff=weekly"},
       {"NODELIST.008"},
       "NODELIST.008"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both directories are made anew for each row; a list left by an earlier row could be taken as
    // the newest one.
    std::filesystem::remove_all(temp / "in");
    std::filesystem::remove_all(temp / "out");
    makeDirectory(temp / "in");
    makeDirectory(temp / "out");
    copy("NODELIST.001", "NODELIST.001");
    c.setUp();
    // Taken after setUp, so the row's diffs are included and must still be there after the run.
    std::vector<std::string> before = names("in");
    std::vector<std::string> words = c.words;
    words.push_back("-Z2");
    const CommandRun result = run(words);
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    // Nothing but the results' names changes in the input directory.
    for (const std::string& made : c.results) {
      // A replaced list is in the names already: adding NODELIST.008 twice would make the
      // comparison fail.
      if (std::find(before.begin(), before.end(), made) == before.end()) before.push_back(made);
      EXPECT_TRUE(readFile(temp / ("in/" + made)) == readFile(temp / ("src/" + made))) << made;
    }
    std::sort(before.begin(), before.end());
    EXPECT_EQ(names("in"), before);
    // One extract, from the last list: the chain makes three lists but cuts only NODELIST.022.
    EXPECT_EQ(names("out"), std::vector<std::string>{c.cut});
    EXPECT_TRUE(readFile(temp / ("out/" + c.cut)) == plainCut(temp / ("src/" + c.cut), c.cut));
  }
}

TEST_F(Diffs, ADiffThatDoesNotApplyEndsWith9AndKeepsWhatWasThere) {
  generate("src/NODELIST.001", 1, 5);
  generate("src/NODELIST.008", 8, 5);
  generate("src/NODELIST.015", 15, 6);
  makeDiff("src/NODELIST.001", "src/NODELIST.008", "in/NODEDIFF.008");
  // Made in src/, because the copy that goes into in/ is spoiled first.
  makeDiff("src/NODELIST.008", "src/NODELIST.015", "src/NODEDIFF.015");
  writeFile(temp / "in/NODELIST.001", readFile(temp / "src/NODELIST.001"));
  // One command too many at its end.
  writeFile(temp / "in/NODEDIFF.015", readFile(temp / "src/NODEDIFF.015") + "C5\r\n");
  // Old extracts under both names a cut could bear: 015 had the chain succeeded, 008 if the run
  // fell back to the last good list. Neither may be touched.
  writeFile(temp / "out/NODELIST.015", "last week's extract\r\n");
  writeFile(temp / "out/NODELIST.008", "last week's extract\r\n");
  // The log goes beside in/ and out/, so it does not turn up in the names compared below.
  const CommandRun result = run({"-Z2", "-L" + temp.path});
  EXPECT_EQ(result.exitCode, 9);
  EXPECT_EQ(result.standardOutput, "");
  // The step that succeeded stays, and the failed one leaves no NODELIST.015, not even a partial
  // one.
  EXPECT_EQ(names("in"), (std::vector<std::string>{"NODEDIFF.008", "NODEDIFF.015", "NODELIST.001",
                                                   "NODELIST.008"}));
  EXPECT_TRUE(readFile(temp / "in/NODELIST.008") == readFile(temp / "src/NODELIST.008"));
  EXPECT_EQ(readFile(temp / "out/NODELIST.015"), "last week's extract\r\n");
  EXPECT_EQ(readFile(temp / "out/NODELIST.008"), "last week's extract\r\n");
  const std::string in = std::filesystem::path(temp / "in").make_preferred().string();
  const std::string separator(1, std::filesystem::path::preferred_separator);
  // One text for both places: the error line and the log must give the same reason.
  const std::string why = in + separator + "NODEDIFF.015 does not apply to NODELIST.008: C5 " +
                          "beyond the end of NODELIST.008";
  if (kStandardErrorCaptured) {
    EXPECT_EQ(result.standardError, "krelnl: " + why + " (exit 9)\n");
  }
  const std::string log = readFile(temp / "Krel.Log");
  // The first diff is logged as applied although the run ends in failure.
  EXPECT_NE(
      log.find(" diff: " + in + separator + "NODEDIFF.008 -> " + in + separator + "NODELIST.008"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find(" end: Nodediff Does Not Apply: " + why + " (exit code 9)"), std::string::npos)
      << log;
}

// A list whose header is longer than CurrentLine keeps, made by a diff: checked as it was
// made, then read again with --check-crc and --crc, plain and from a ZIP.
TEST_F(Diffs, AListWithA5000CharacterHeaderPassesItsOwnChecks) {
  generate("src/NODELIST.001", 1, 5);
  const std::string old = readFile(temp / "src/NODELIST.001");
  const std::string body = old.substr(old.find("\r\n") + 2);
  char digits[6];
  (void)std::snprintf(digits, sizeof digits, "%05u",
                      unsigned{updateCrc16(0, body.substr(0, body.find('\x1a')))});
  const std::string text = ";A " + std::string(4971, 'x') + " -- Day number 008 : ";
  const std::string header = text + digits;
  ASSERT_EQ(header.size(), 5000u);
  writeFile(temp / "src/NODELIST.008", header + "\r\n" + body);
  makeDiff("src/NODELIST.001", "src/NODELIST.008", "in/NODEDIFF.008");
  writeFile(temp / "in/NODELIST.001", old);
  const CommandRun made = run({"-Z2"});
  ASSERT_EQ(made.exitCode, 0) << made.standardError;
  EXPECT_TRUE(readFile(temp / "in/NODELIST.008") == readFile(temp / "src/NODELIST.008"));
  const std::string cut = readFile(temp / "out/NODELIST.008");
  EXPECT_EQ(cut.substr(0, header.size() + 2), header + "\r\n");
  std::filesystem::remove(temp / "in/NODEDIFF.008");
  const CommandRun checked = WorkDirectoryTest::run({"-Z2", "--check-crc"});
  EXPECT_EQ(checked.exitCode, 0) << checked.standardOutput;
  EXPECT_TRUE(readFile(temp / "out/NODELIST.008") == cut);
  ASSERT_EQ(WorkDirectoryTest::run({"-Z2", "--crc"}).exitCode, 0);
  const std::string own = readFile(temp / "out/NODELIST.008");
  const std::string ownBody = own.substr(header.size() + 2);
  (void)std::snprintf(digits, sizeof digits, "%05u",
                      unsigned{updateCrc16(0, ownBody.substr(0, ownBody.find('\x1a')))});
  EXPECT_EQ(own.substr(0, header.size() + 2), text + digits + "\r\n");
  EXPECT_TRUE(ownBody == cut.substr(header.size() + 2));
  if (!canRunHostPrograms()) return;
  // From a ZIP, the extracts are the plain list's.
  std::filesystem::remove(temp / "in/NODELIST.001");
  ASSERT_EQ(runProgram("/bin/sh", {"-c", "cd in && zip -q -m NODELIST.Z08 NODELIST.008"}, temp.path)
                .exitCode,
            0);
  for (const auto& [word, extract] : {std::pair{"--check-crc", cut}, std::pair{"--crc", own}}) {
    std::filesystem::remove(temp / "out/NODELIST.008");
    const CommandRun zipped = WorkDirectoryTest::run({"-Z2", "--archives", word});
    EXPECT_EQ(zipped.exitCode, 0) << word << zipped.standardOutput;
    EXPECT_TRUE(readFile(temp / "out/NODELIST.008") == extract) << word;
  }
}

TEST_F(Diffs, ADiffInAZipIsReadWithArchives) {
  if (!canRunHostPrograms()) GTEST_SKIP() << "the host's zip cannot be started";
  // Large enough that its first line comes before the member's end is unpacked.
  generate("src/NODELIST.001", 1, 5, "2M");
  generate("src/NODELIST.008", 8, 6, "2M");
  makeDiff("src/NODELIST.001", "src/NODELIST.008", "src/NODEDIFF.008");
  writeFile(temp / "in/NODELIST.001", readFile(temp / "src/NODELIST.001"));
  ASSERT_EQ(
      runProgram("/bin/sh", {"-c", "cd src && zip -q ../in/NODEDIFF.Z08 NODEDIFF.008"}, temp.path)
          .exitCode,
      0);
  // Without --archives the archive is no candidate.
  EXPECT_EQ(run({"-Z2"}).exitCode, 0);
  EXPECT_EQ(names("out"), std::vector<std::string>{"NODELIST.001"});
  const CommandRun result = run({"-Z2", "--archives"});
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_TRUE(readFile(temp / "in/NODELIST.008") == readFile(temp / "src/NODELIST.008"));
  EXPECT_TRUE(readFile(temp / "out/NODELIST.008") ==
              plainCut(temp / "src/NODELIST.008", "NODELIST.008"));
  // A member that fails its check value is the diff's read failure: its CRC-32 changed in
  // the local header and in the central directory, whose place the archive's end tells.
  std::string zip = readFile(temp / "in/NODEDIFF.Z08");
  std::filesystem::remove(temp / "in/NODELIST.008");
  std::filesystem::remove(temp / "out/NODELIST.008");
  const size_t end = zip.size() - 22;
  size_t central = 0;
  for (int i = 3; i >= 0; --i) {
    central = central << 8 | static_cast<unsigned char>(zip[end + 16 + static_cast<size_t>(i)]);
  }
  for (const size_t at : {size_t{14}, central + 16}) zip[at] = static_cast<char>(zip[at] ^ 0x55);
  writeFile(temp / "in/NODEDIFF.Z08", zip);
  const CommandRun damaged = run({"-Z2", "--archives"});
  EXPECT_EQ(damaged.exitCode, 100);
  EXPECT_NE(damaged.standardOutput.find("Runtime error 100 at 0005:0002."), std::string::npos);
  EXPECT_EQ(names("in"), (std::vector<std::string>{"NODEDIFF.Z08", "NODELIST.001"}));
}

TEST_F(Diffs, ADamagedOrCutZippedDiffIsTheDiffsReadFailureNotPassedOver) {
  if (!canRunHostPrograms()) GTEST_SKIP() << "the host's zip cannot be started";
  // The network's own diff across the year end, zipped as it is sent: one byte of its
  // packed data flipped (the member fails its check at its first read, before a first
  // line), or the download cut by 30 bytes (its central directory gone).
  writeFile(temp / "src/NODEDIFF.002", fixture("tqwnet.d02"));
  ASSERT_EQ(
      runProgram("/bin/sh", {"-c", "cd src && zip -q -9 ../zipped.zip NODEDIFF.002"}, temp.path)
          .exitCode,
      0);
  const std::string zip = readFile(temp / "zipped.zip");
  std::string flipped = zip;
  flipped[zip.size() / 2] = static_cast<char>(flipped[zip.size() / 2] ^ 0x20);
  for (const std::string& damaged : {flipped, zip.substr(0, zip.size() - 30)}) {
    writeFile(temp / "in/NODELIST.360", fixture("tqwnet.360"));
    writeFile(temp / "in/NODEDIFF.Z02", damaged);
    const CommandRun result = run({"-Z1", "--archives"});
    EXPECT_EQ(result.exitCode, 100) << result.standardError;
    EXPECT_EQ(result.standardOutput.substr(result.standardOutput.find("Runtime")),
              "Runtime error 100 at 0005:0002." + std::string(kLineEnd));
    EXPECT_EQ(names("in"), (std::vector<std::string>{"NODEDIFF.Z02", "NODELIST.360"}));
    EXPECT_TRUE(names("out").empty());
  }
}

#ifndef _WIN32
TEST_F(Diffs, NothingReadIsWrittenAndNothingButFilesIsRead) {
  generate("src/NODELIST.001", 1, 5);
  generate("src/NODELIST.008", 8, 6);
  makeDiff("src/NODELIST.001", "src/NODELIST.008", "in/NODEDIFF.008");
  writeFile(temp / "in/NODELIST.001", readFile(temp / "src/NODELIST.001"));
  const std::string diff = readFile(temp / "in/NODEDIFF.008");
  const struct {
    const char* label;
    std::string link;  // made a link to the diff
    std::vector<std::string> words;
    const char* report;
  } cases[] = {
      {"the output", "out/NODELIST.008", {}, "Runtime error 005 at 0002:0001.\n"},
      {"the comments file", "out/Nodelist.Cmt", {"-Cout"}, "Runtime error 005 at 0003:0001.\n"},
      {"the log", "Krel.Log", {"-L" + temp.path}, "Runtime error 005 at 0004:0001.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(temp / "in/NODELIST.008");
    std::filesystem::create_symlink(temp / "in/NODEDIFF.008", temp / c.link);
    std::vector<std::string> words = c.words;
    words.push_back("-Z2");
    const CommandRun result = run(words);
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_EQ(result.standardOutput, c.report);
    EXPECT_TRUE(readFile(temp / "in/NODEDIFF.008") == diff);
    std::filesystem::remove(temp / c.link);
  }
  // A FIFO with a diff's name is passed over, never waited for.
  std::filesystem::remove(temp / "in/NODELIST.008");
  ASSERT_EQ(::mkfifo((temp / "in/NODEDIFF.001").c_str(), 0600), 0);
  const CommandRun result = run({"-Z2"});
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_TRUE(readFile(temp / "in/NODELIST.008") == readFile(temp / "src/NODELIST.008"));
}
#endif

}  // namespace
