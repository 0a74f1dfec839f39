// SPDX-License-Identifier: MIT
#include "run/command_line.h"

#include <gtest/gtest.h>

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
  }
  return text + "level=" + std::to_string(s.selectionLevel);
}

TEST(ParseCommandLine, TableOfWords) {
  const std::string seventy(70, 'd');
  const std::string longDirectory(5000, 'x');
  const Case cases[] = {
      {"-Z alone: empty text, level 4", {"-Z"}, with([](RunSettings& s) { s.selectionLevel = 4; })},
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
      {"-Z1 -Z2: last text, level 8", {"-Z1", "-Z2"}, with([](RunSettings& s) {
         s.zoneText = "2";
         s.selectionLevel = 8;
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

TEST(ParseCommandLine, SixtyFourZonesWrapTheLevelToZero) {
  RunSettings settings;
  parseCommandLine(settings, std::vector<std::string>(64, "-Z1"), "/");
  EXPECT_EQ(settings.selectionLevel, 0);
  parseCommandLine(settings, {"-Z1"}, "/");
  EXPECT_EQ(settings.selectionLevel, 4);
}

TEST(CommandLineWords, BlankArgumentsAreNoWords) {
  EXPECT_TRUE(commandLineWords({"", " ", "\t\n", std::string(1, '\0'), "\x01 \x20"}).empty());
  EXPECT_EQ(commandLineWords({" ", "-Z1", "", " -R2 "}),
            (std::vector<std::string>{"-Z1", " -R2 "}));
  EXPECT_TRUE(isWord("\x80"));
}

}  // namespace
