// SPDX-License-Identifier: MIT
#include "run/command_line.h"

#include <gtest/gtest.h>

#include "host/file_system.h"

namespace {

struct Case {
  const char* label;
  std::vector<std::string> words;
  RunSettings expected;
};

RunSettings with(void (*change)(RunSettings&)) {
  RunSettings settings;
  change(settings);
  return settings;
}

// Every field that an option of the table sets, by the option's word.
std::string describe(const RunSettings& s) {
  std::string text;
  for (const Option& option : optionTable()) {
    const std::string word(option.word);
    if (option.text != nullptr) text += word + "='" + s.*option.text + "' ";
    if (option.flag != nullptr) text += word + "=" + std::to_string(s.*option.flag) + " ";
    if (option.days != nullptr) text += word + std::to_string(s.*option.days) + " ";
  }
  return text + "level=" + std::to_string(s.selectionLevel);
}

TEST(ParseCommandLine, TableOfWords) {
  const std::string seventy(70, 'd');
  const std::string longDirectory(5000, 'x');
  const Case cases[] = {
      // Refused before a run (below); the parser stores what it reads.
      {"-Z alone: empty text, level 4", {"-Z"}, with([](RunSettings& s) { s.selectionLevel = 4; })},
      {"a value as the next word",
       {"-Z", "2", "-r", "20", "-N", "201", "-I", "in", "-O", "/out"},
       with([](RunSettings& s) {
         s.zoneText = "2";
         s.regionText = "20";
         s.netText = "201";
         s.inputDir = "in";
         s.outputDir = "/out";
         s.selectionLevel = 7;
       })},
      {"a word that begins with - or + is no value",
       {"-Z", "-U", "-O", "+Z", "-I", "-1"},
       with([](RunSettings& s) {
         s.selectionLevel = 4;
         s.displayProgress = s.suppressZone = s.makeNlOption = true;
       })},
      {"a value that begins with - in the same word", {"-O-x", "-I./-y"}, with([](RunSettings& s) {
         s.outputDir = "-x";
         s.inputDir = "./-y";
       })},
      {"-C and -L take the next word",
       {"-C", "out", "-L", "/var/log/fido"},
       with([](RunSettings& s) {
         s.writeComments = s.writeLog = true;
         s.commentsDir = "out";
         s.logDir = "/var/log/fido";
       })},
      {"-C and -L before an option or at the end: the current directory",
       {"-C", "-S", "-L"},
       with([](RunSettings& s) {
         s.writeComments = s.writeLog = s.displayStatistics = true;
         s.commentsDir = s.logDir = "/home/sysop";
       })},
      {"a flag takes no next word", {"-H", "x"}, with([](RunSettings& s) { s.removeHold = true; })},
      {"the words of the lists and their diffs",
       {"--diffs", "--no-sync", "--list=FIDO", "--diff=fd"},
       with([](RunSettings& s) {
         s.applyDiffs = s.noSync = true;
         s.listName = "FIDO";
         s.diffName = "fd";
       })},
      {"six digits keep five", {"-Z123456"}, with([](RunSettings& s) {
         s.zoneText = "12345";
         s.selectionLevel = 4;
       })},
      {"lower case letters", {"-z1", "-r15", "-n104"}, with([](RunSettings& s) {
         s.zoneText = "1";
         s.regionText = "15";
         s.netText = "104";
         s.selectionLevel = 7;
       })},
      {"-i and -o", {"-i/in", "-o/out"}, with([](RunSettings& s) {
         s.inputDir = "/in";
         s.outputDir = "/out";
       })},
      {"a directory of 70 characters is kept whole", {"-I" + seventy}, with([](RunSettings& s) {
         s.inputDir = std::string(70, 'd');
       })},
      {"a directory is cut to 4096", {"-O" + longDirectory}, with([](RunSettings& s) {
         s.outputDir = std::string(4096, 'x');
       })},
      {"passed over: Z1 /Z1 --Z1 - +N +I -X",
       {"Z1", "/Z1", "--Z1", "-", "+N", "+I", "-X"},
       RunSettings{}},
      {"+Z3 suppresses and stores nothing", {"+Z3", "+r"}, with([](RunSettings& s) {
         s.suppressZone = true;
         s.suppressRegion = true;
       })},
      {"ignored values: -Hold -12 -Dx -Pvt -Stats -Up",
       {"-Hold", "-12", "-Dx", "-Pvt", "-Stats", "-Up"},
       with([](RunSettings& s) {
         s.removeHold = s.makeNlOption = s.removeDown = s.removePvt = true;
         s.displayStatistics = s.displayProgress = true;
       })},
      {"-I and -O without a directory", {"-I", "-O"}, RunSettings{}},
      {"-C without a directory stores the current one", {"-C"}, with([](RunSettings& s) {
         s.writeComments = true;
         s.commentsDir = "/home/sysop";
       })},
      {"-C twice keeps the last", {"-C/a", "-c/b"}, with([](RunSettings& s) {
         s.writeComments = true;
         s.commentsDir = "/b";
       })},
      {"-L without a directory stores the current one", {"-L"}, with([](RunSettings& s) {
         s.writeLog = true;
         s.logDir = "/home/sysop";
       })},
      {"-l with one, the last kept", {"-Lsomething", "-l/x"}, with([](RunSettings& s) {
         s.writeLog = true;
         s.logDir = "/x";
       })},
      {"the long words, exactly", {"--crc", "--check-crc", "--archives"}, with([](RunSettings& s) {
         s.writeOwnCrc = s.checkCrc = s.readArchives = true;
       })},
      {"passed over: --CRC --crc=1 --archive --Check-crc",
       {"--CRC", "--crc=1", "--archive", "--Check-crc"},
       RunSettings{}},
      {"-Z1 -Z2: the last text, counted once", {"-Z1", "-Z2"}, with([](RunSettings& s) {
         s.zoneText = "2";
         s.selectionLevel = 4;
       })},
      {"-R5 -N9: level 3", {"-R5", "-N9"}, with([](RunSettings& s) {
         s.regionText = "5";
         s.netText = "9";
         s.selectionLevel = 3;
       })},
      {"-Z1 -N9: level 5", {"-Z1", "-N9"}, with([](RunSettings& s) {
         s.zoneText = "1";
         s.netText = "9";
         s.selectionLevel = 5;
       })},
      {"values keep any bytes", {"-Z\x1b]0;x\x07", "-R\xff\xfe"}, with([](RunSettings& s) {
         s.zoneText = "\x1b]0;x";
         s.regionText = "\xff\xfe";
         s.selectionLevel = 6;
       })},
      {"a flag stays set", {"-H", "-H"}, with([](RunSettings& s) { s.removeHold = true; })},
  };
  for (const Case& c : cases) {
    RunSettings settings;
    parseCommandLine(settings, c.words, "/home/sysop");
    EXPECT_TRUE(settings == c.expected)
        << c.label << "\n got:  " << describe(settings) << "\n want: " << describe(c.expected);
  }
}

TEST(ParseCommandLine, ALetterGivenAgainCountsOnce) {
  RunSettings settings;
  parseCommandLine(settings, std::vector<std::string>(64, "-Z1"), "/");
  EXPECT_EQ(settings.selectionLevel, 4);
  parseCommandLine(settings, {"-N9", "-N9", "-N9", "-N9"}, "/");
  EXPECT_EQ(settings.selectionLevel, 5) << "never a level beyond a net";
  parseCommandLine(settings, {"-R2", "-r3"}, "/");
  EXPECT_EQ(settings.selectionLevel, 7);
  EXPECT_EQ(settings.regionText, "3");
}

TEST(CommandLineRefusal, TheFirstWordRefusedIsNamed) {
  // On Windows an absent directory is the root of the current drive, and may stay absent.
  const bool posix = host::writtenDirectoriesMustBeGiven();
  const struct {
    std::vector<std::string> words;
    std::string refusal;
    bool onEveryHost = true;
  } cases[] = {
      {{"-Z2", "-Oout"}, ""},
      {{"-Z", "2", "-O", "out", "-C", "-L", "-Hold", "-z2", "+z3", "-12"}, ""},
      {{"-Z2", "-Oout", "-X"}, "krelnl: unknown option '-X' (see krelnl --help)\n"},
      {{"-Z2", "-Oout", "+N"}, "krelnl: unknown option '+N' (see krelnl --help)\n"},
      {{"-Z2", "Z1", "-Oout"}, "krelnl: unknown option 'Z1' (see krelnl --help)\n"},
      {{"/Z1", "-Z2", "-Oout"}, "krelnl: unknown option '/Z1' (see krelnl --help)\n"},
      {{"-Z2", "-Oout", "--checkcrc"}, "krelnl: unknown option '--checkcrc' (see krelnl --help)\n"},
      {{"-Z2", "-Oout", "--CRC"}, "krelnl: unknown option '--CRC' (see krelnl --help)\n"},
      {{"-?", "-Z2", "-Oout"}, "krelnl: unknown option '-?' (see krelnl --help)\n"},
      {{"-Z2", "-Oout", "-"}, "krelnl: unknown option '-' (see krelnl --help)\n"},
      {{"-Z", "2", "3", "-Oout"}, "krelnl: unknown option '3' (see krelnl --help)\n"},
      {{"-Z2", "-O\x1b[2J\x7f", "x\ny"}, "krelnl: unknown option 'x\\x0Ay' (see krelnl --help)\n"},
      {{"-Z", "-U", "-Oout"}, "krelnl: -Z needs a zone (exit 2)\n"},
      {{"-Z2", "-r", "-Oout"}, "krelnl: -r needs a region (exit 2)\n"},
      {{"-Oout", "-Z2", "-N"}, "krelnl: -N needs a net (exit 2)\n"},
      {{"-Z1", "-Z", "-X"}, "krelnl: -Z needs a zone (exit 2)\n"},
      {{"-Z2"}, "krelnl: -O needs a directory (exit 2)\n", false},
      {{"-Z2", "-O"}, "krelnl: -O needs a directory (exit 2)\n", false},
      {{"-Z2", "-o", "-S"}, "krelnl: -o needs a directory (exit 2)\n", false},
      {{"-Z2", "-Oout", "--diffs"},
       "krelnl: --diffs needs -I, the directory it writes into (exit 2)\n",
       false},
      {{"-Z2", "-Oout", "-Iin", "--diffs", "--list=FIDO", "--diff=fd-1_x"}, ""},
      {{"-Z2", "-Oout", "--list="},
       "krelnl: --list= needs a name of 1 to 8 letters, digits, _ or - (exit 2)\n"},
      {{"-Z2", "-Oout", "--diff=NINECHARS"},
       "krelnl: --diff= needs a name of 1 to 8 letters, digits, _ or - (exit 2)\n"},
      {{"-Z2", "-Oout", "--list=a.b"},
       "krelnl: --list= needs a name of 1 to 8 letters, digits, _ or - (exit 2)\n"},
      {{"-Z2", "-Oout", "--list=fido", "--diff=FIDO"},
       "krelnl: --list= and --diff= name the same files: fido (exit 2)\n"},
      {{"-Z2", "-Oout", "--list=nodediff"},
       "krelnl: --list= and --diff= name the same files: nodediff (exit 2)\n"},
      {{"-Z2", "-Oout", "--list=A", "--list=B", "--diff=A"}, ""},
      // A long word given without its "=": the line shows the word as it is written.
      {{"-Z2", "-Oout", "--list"}, "krelnl: --list is written --list=NAME (exit 2)\n"},
      {{"-Z2", "--list", "tqwnet", "-Oout"},
       "krelnl: --list tqwnet is written --list=tqwnet (exit 2)\n"},
      {{"-Z2", "-Oout", "--max-age", "14"},
       "krelnl: --max-age 14 is written --max-age=14 (exit 2)\n"},
      {{"-Z2", "-Oout", "--diff", "-X"}, "krelnl: --diff is written --diff=NAME (exit 2)\n"},
      {{"-Z2", "-Oout", "--max-age", "1\x1b"},
       "krelnl: --max-age 1\\x1B is written --max-age=1\\x1B (exit 2)\n"},
      {{"-Z2", "-Oout", "--max-ag", "14"},
       "krelnl: unknown option '--max-ag' (see krelnl --help)\n"},
  };
  for (const auto& c : cases) {
    const std::string expected = posix || c.onEveryHost ? c.refusal : "";
    EXPECT_EQ(commandLineRefusal(c.words), expected) << testing::PrintToString(c.words);
  }
  // An empty -O is refused before a later unknown word, where -O must be given.
  EXPECT_EQ(commandLineRefusal({"-Z2", "-O", "-X"}),
            posix ? "krelnl: -O needs a directory (exit 2)\n"
                  : "krelnl: unknown option '-X' (see krelnl --help)\n");
}

// --max-age= takes 1 to 366 days, as decimal digits alone; anything else is refused.
TEST(CommandLineRefusal, MaxAgeTakesOneTo366Days) {
  const struct {
    const char* value;
    std::uint16_t days;  // 0: refused
  } cases[] = {
      {"1", 1},  {"14", 14},   {"366", 366}, {"014", 14}, {"0", 0},  {"367", 0},
      {"", 0},   {"-1", 0},    {"+7", 0},    {" 7", 0},   {"7 ", 0}, {"7d", 0},
      {"$E", 0}, {"65550", 0}, {"0366", 0},  {"1e2", 0},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> words = {"-Z2", "-Oout", std::string("--max-age=") + c.value};
    EXPECT_EQ(
        commandLineRefusal(words),
        c.days != 0 ? "" : "krelnl: --max-age= needs a number of days from 1 to 366 (exit 2)\n")
        << c.value;
    RunSettings settings;
    parseCommandLine(settings, words, "/");
    EXPECT_EQ(settings.maxAgeDays, c.days) << c.value;
  }
}

TEST(CommandLineWords, BlankArgumentsAreNoWords) {
  EXPECT_TRUE(commandLineWords({"", " ", "\t\n", std::string(1, '\0'), "\x01 \x20"}).empty());
  EXPECT_EQ(commandLineWords({" ", "-Z1", "", " -R2 "}),
            (std::vector<std::string>{"-Z1", " -R2 "}));
  EXPECT_TRUE(isWord("\x80"));
}

}  // namespace
