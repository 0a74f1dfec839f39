// SPDX-License-Identifier: MIT
// KrelNl as an installed Linux command: --help and --version, the manual page, the
// install tree, and the nodelist generator that the samples and benchmarks use.
#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "process_runner.h"
#include "records/run_stop.h"
#include "run/command_line.h"
#include "run/help_text.h"
#include "run/run_end.h"
#include "terminal_harness.h"

namespace {

// True when `word` stands in `text` as a word of its own: not inside a longer option or
// name (so that "-D" is not found in "--Dx" or "a-D").
bool namesWord(std::string_view text, std::string_view word) {
  // Just the character before a hit is judged, so an option with its value attached still counts:
  // "-Z" is found in "-Z2". In "--Dx" the hit for "-D" at 1 follows a dash and is passed over, and
  // the search goes on from the next character.
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const char before = at == 0 ? ' ' : text[at - 1];
    // The cast is needed because isalnum is undefined for negative values, which a plain char
    // above 127 can have.
    if (!std::isalnum(static_cast<unsigned char>(before)) && before != '-') return true;
  }
  return false;
}

// The manual page's OPTIONS section as it reads: each entry's tag line (the line after
// .TP), without the roff escapes of its dashes and fonts.
std::vector<std::string> manualOptionTags() {
  const std::string page = readFile(SOURCE_DIR "/docs/krelnl.1");
  std::vector<std::string> tags;
  const size_t from = page.find("\n.SH OPTIONS\n");
  const size_t to = page.find("\n.SH ", from + 1);
  // npos is the largest size_t, so the loop also ends when no .TP is left. If the section is
  // missing, the first search starts at npos and finds nothing; the result is empty, which the
  // caller's count of tags catches.
  for (size_t at = page.find("\n.TP\n", from); at < to; at = page.find("\n.TP\n", at + 1)) {
    // 5 is the length of "\n.TP\n", so this is the start of the tag line.
    const size_t start = at + 5;
    std::string line = page.substr(start, page.find('\n', start) - start);
    for (const char* escape : {"\\fB", "\\fR", "\\fI", "\\c"}) {
      // The search starts over after each erase; the line gets shorter every time, so it ends.
      for (size_t e = line.find(escape); e != std::string::npos; e = line.find(escape)) {
        line.erase(e, std::string_view(escape).size());
      }
    }
    // Only the backslash goes, the dash stays: "\-\-help" becomes "--help".
    for (size_t e = line.find("\\-"); e != std::string::npos; e = line.find("\\-"))
      line.erase(e, 1);
    // ".B -S" becomes "-S". For a line without a blank, npos + 1 is 0 and nothing is erased.
    line.erase(0, line.find(' ') + 1);  // the macro
    tags.push_back(line);
  }
  return tags;
}

TEST(Tool, EveryOptionOfTheTableIsInTheHelpTheManualAndTheReadme) {
  const std::vector<std::string> tags = manualOptionTags();
  // A page whose layout the parser no longer follows would give few or no tags; this stops the
  // test with one failure instead of one for each option.
  ASSERT_GT(tags.size(), 10u);
  std::string readmeRows;  // the first cells of the README's option table
  const std::string readme = readFile(SOURCE_DIR "/README.md");
  const size_t table = readme.find("| option | effect |");
  ASSERT_NE(table, std::string::npos);
  // The table ends at the first line that does not begin with a bar.
  for (size_t at = table; at < readme.size() && readme[at] == '|'; at = readme.find('\n', at) + 1) {
    // Cut at the first " | " after the row's start, so an option mentioned in another row's effect
    // does not pass for a row of its own.
    readmeRows += readme.substr(at, readme.find(" | ", at + 1) - at) + "\n";
  }
  for (const Option& option : optionTable()) {
    const std::string word(option.word);
    EXPECT_TRUE(namesWord(helpText(), word)) << word << " is not in --help";
    // A prefix is enough here, since a tag may go on with the option's value.
    EXPECT_TRUE(std::any_of(tags.begin(), tags.end(),
                            [&](const std::string& tag) { return tag.starts_with(word); }))
        << word << " has no entry among the manual page's OPTIONS";
    // The backquotes on both sides make it the whole word, so a longer option cannot stand in for
    // a shorter one.
    EXPECT_NE(readmeRows.find("`" + word + "`"), std::string::npos)
        << word << " is not in the README's table of options";
  }
}

// A document's text as it reads: roff's font escapes and dash escapes written out, every
// line break a blank.
std::string plainText(std::string_view text) {
  std::string plain;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text.substr(at, 2) == "\\-") {
      plain += '-';
      ++at;
    } else if (text.substr(at, 2) == "\\f") {
      at += 2;  // \fB, \fI, \fR
    } else {
      plain += text[at] == '\n' ? ' ' : text[at];
    }
  }
  return plain;
}

// The text between a heading and the next one of its level.
std::string section(const std::string& text, std::string_view heading, std::string_view next) {
  const size_t from = text.find(heading);
  if (from == std::string::npos) return {};
  return text.substr(from, text.find(next, from + heading.size()) - from);
}

// True when the roles' list in `text` gives role N as 000N and its name, in one clause
// ("0003 the comments file,").
bool listsRole(const std::string& text, const FileRoleName& role) {
  const std::string number = "000" + std::to_string(static_cast<unsigned>(role.role));
  const size_t at = text.find(number);
  if (at == std::string::npos) return false;
  const size_t clauseEnd = text.find_first_of(",;", at);
  return text.substr(at, clauseEnd - at).find(role.name) != std::string::npos;
}

TEST(Tool, EveryExitStatusOfTheEndsAndEveryFileRoleIsInTheHelpTheManualAndTheReadme) {
  const std::string readme = readFile(SOURCE_DIR "/README.md");
  const std::string readmeCodes = section(readme, "\n## Exit codes\n", "\n## ");
  const std::string manualCodes =
      section(readFile(SOURCE_DIR "/docs/krelnl.1"), "\n.SH EXIT STATUS\n", "\n.SH ");
  const std::string help(helpText());
  const std::string helpCodes = help.substr(help.find("\nExit status"));
  ASSERT_FALSE(readmeCodes.empty());
  ASSERT_FALSE(manualCodes.empty());
  for (const RunEnd& end : runEnds()) {
    // A failure's status is its number: the documents' "other" entry, --help's NNN.
    const std::string code = end.exit ? std::to_string(*end.exit) : "other";
    EXPECT_NE(readmeCodes.find("\n| " + code + " |"), std::string::npos)
        << code << " is not in the README's table of exit codes";
    EXPECT_NE(manualCodes.find(end.exit ? "\n.B " + code + "\n" : "\n.I other\n"),
              std::string::npos)
        << code << " is not in the manual page's EXIT STATUS";
    EXPECT_NE(helpCodes.find(" " + (end.exit ? code : "NNN") + "  "), std::string::npos)
        << code << " is not in --help's exit codes";
  }
  const std::string readmeRoles = plainText(readmeCodes.substr(readmeCodes.find("\n| other |")));
  const std::string manualRoles = plainText(manualCodes.substr(manualCodes.find("SSSS")));
  for (const FileRoleName& role : kFileRoles) {
    EXPECT_TRUE(listsRole(readmeRoles, role)) << role.name << " is not in the README's SSSS";
    EXPECT_TRUE(listsRole(manualRoles, role)) << role.name << " is not in the manual's SSSS";
  }
}

TEST(Tool, TheReadmesSampleScreenIsTheGoldenOne) {
  const std::string readme = readFile(SOURCE_DIR "/README.md");
  const size_t named = readme.find("`tests/screens/sample_job.txt`");
  ASSERT_NE(named, std::string::npos);
  // 4 skips the fence and its line end, so the text starts with the screen's first row.
  const size_t start = readme.find("```\n", named) + 4;
  const std::string shown = readme.substr(start, readme.find("```\n", start) - start);
  const std::string golden = readFile(SOURCE_DIR "/tests/screens/sample_job.txt");
  // The fixture goes on with the cursor and the exit code, which the README does not show.
  EXPECT_EQ(shown, golden.substr(0, golden.find("cursor ")));
}

TEST(Tool, HelpAndVersionPrintAndLeaveTheScreenAlone) {
  TempDir temp;
  // The help text is the golden file's, and fits a terminal of 80 columns.
  const std::string usage = readFile(SOURCE_DIR "/tests/golden/help.txt");
  for (size_t start = 0; start < usage.size();) {
    const size_t end = usage.find('\n', start);
    // At most 79, so that no line reaches the last of the 80 columns.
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
  EXPECT_EQ(runKrelnl({"--Z1"}, temp.path).exitCode, 2) << "--Z1 is no word of the host: refused";
  // Checked after all the runs, in the terminal and outside it: none of them may leave a file in
  // its working directory.
  EXPECT_TRUE(std::filesystem::is_empty(temp.path));
}

// The lines of a text that a crontab would hold: five time fields, then a krelnl command.
std::vector<std::string> crontabLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    // An unterminated last line ends at the text's size; start then lies beyond it and the loop
    // stops.
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // A line of blanks gives npos and is erased whole, so the test for an empty line has to come
    // before line[0] is read.
    line.erase(0, line.find_first_not_of(' '));
    if (line.empty() || line.find("krelnl") == std::string::npos) continue;
    // A time field starts with a digit or a star. That is enough to drop prose that mentions
    // krelnl; the fields themselves are checked by the caller.
    if (std::string_view("0123456789*").find(line[0]) == std::string_view::npos) continue;
    lines.push_back(line);
  }
  return lines;
}

// The manual page's text with the escapes its examples use written out.
std::string manualText() {
  std::string page = readFile(SOURCE_DIR "/docs/krelnl.1");
  // The dash is replaced first: were \e turned into a backslash before it, an example's "\e-"
  // would become "\-" and then lose that backslash.
  for (const auto& [escape, plain] :
       {std::pair<std::string, std::string>{"\\-", "-"}, {"\\e", "\\"}, {"\\(aq", "'"}}) {
    // The search goes on behind the character just written, so a backslash that came from \e is
    // not read again as the start of an escape.
    for (size_t at = page.find(escape); at != std::string::npos; at = page.find(escape, at + 1)) {
      page.replace(at, escape.size(), plain);
    }
  }
  return page;
}

TEST(Tool, TheCrontabExamplesPasteAsTheyStandAndMailOnFailure) {
  const std::pair<const char*, std::string> documents[] = {
      {"README.md", readFile(SOURCE_DIR "/README.md")},
      {"krelnl(1)", manualText()},
      {"--help", std::string(helpText())},
  };
  for (const auto& [name, text] : documents) {
    const std::vector<std::string> lines = crontabLines(text);
    // Without this a document that lost its example would pass, as the loop below would have
    // nothing to check.
    EXPECT_FALSE(lines.empty()) << name << " has no crontab line";
    for (const std::string& line : lines) {
      std::istringstream fields(line);
      std::string field;
      for (int i = 0; i < 5; ++i) {
        fields >> field;
        EXPECT_EQ(field.find_first_not_of("0123456789*,/-"), std::string::npos)
            << name << ": time field " << i + 1 << " of " << line;
      }
      std::string command;
      // ws drops the blanks after the fifth field; getline then takes the rest of the line with
      // its inner blanks as they stand.
      std::getline(fields >> std::ws, command);
      EXPECT_TRUE(command.starts_with("krelnl ")) << name << ": " << line;
      EXPECT_FALSE(command.ends_with("\\")) << name << ": continued on the next line: " << line;
      // cron reads % as a line end of the command's input.
      EXPECT_EQ(command.find('%'), std::string::npos) << name << ": " << line;
      // cron mails what a job prints, and the echo after || runs only when the command before it
      // has failed.
      EXPECT_NE(command.find(" || echo "), std::string::npos)
          << name << ": a failing run mails nothing: " << line;
      TempDir temp;
      // With -n the shell parses the command without running it, so quotes and operators are
      // checked and no krelnl starts.
      const CommandRun syntax = runProgram("/bin/sh", {"-n", "-c", command}, temp.path);
      EXPECT_EQ(syntax.exitCode, 0) << name << ": " << syntax.standardError << line;
    }
  }
}

TEST(Tool, ManualPageRendersWithoutWarnings) {
  TempDir temp;
  const CommandRun run = runProgram(
      "/bin/sh", {"-c", "groff -man -ww -z " SOURCE_DIR "/docs/krelnl.1 2>&1"}, temp.path);
  EXPECT_EQ(run.exitCode, 0);
  // -z suppresses the formatted page and 2>&1 brings in the warnings, so any output at all is a
  // warning. The exit code is not enough, as groff can end with 0 after one.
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
  // The pipe's exit code is that of cmp. A missing or damaged archive also fails, because cmp then
  // gets too few bytes.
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
  // Two runs with the same seed and size into two directories, to be compared byte for byte.
  for (const std::string where : {"in", "again"}) {
    const CommandRun run = runProgram(
        GENERATOR_BINARY, {"--seed", "7", "--bytes", "300K", where + "/NODELIST.100"}, temp.path);
    ASSERT_EQ(run.exitCode, 0);
  }
  const std::string nodelist = readFile(temp / "in/NODELIST.100");
  EXPECT_EQ(nodelist, readFile(temp / "again/NODELIST.100"));
  // A little less than the 300K asked for (296960 against 307200 bytes), so the generator need not
  // hit the size exactly.
  EXPECT_GT(nodelist.size(), 290u * 1024);
  EXPECT_EQ(nodelist.back(), '\x1a');
  // Each kind starts with a line end, so it is found at the start of a line and not inside an
  // entry's fields.
  for (const char* kind : {"\r\nZone,3,", "\r\nRegion,20,", "\r\nHost,200,", "\r\nHub,", "\r\nPvt,",
                           "\r\nHold,", "\r\nDown,", "\r\n;A ", "\r\n;S "}) {
    EXPECT_NE(nodelist.find(kind), std::string::npos) << kind;
  }
  bool longEntry = false;
  for (size_t start = 0, end; (end = nodelist.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    // The length is counted without the CR LF. What follows the last line end, the Ctrl-Z, is not
    // measured.
    longEntry = longEntry || end - start >= 150;
  }
  EXPECT_TRUE(longEntry);
  size_t bareLineFeeds = 0;
  for (size_t at = nodelist.find('\n'); at != std::string::npos; at = nodelist.find('\n', at + 1)) {
    // The comparison adds 1 for a line feed without a CR before it and 0 otherwise.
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
  // The script prints two fields of five digits with a blank at index 5. For "00042 00042\n" both
  // sides come to "00042\n"; %05d keeps the leading zeros that the header has.
  EXPECT_EQ(crc.standardOutput.substr(0, 5) + "\n", crc.standardOutput.substr(6))
      << "the header's field against the body's CRC";

  // Zones alone, zones with a region, and both with a net. All write the same output name, so each
  // run also has to replace the extract of the one before.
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
    // More than 100 bytes, so an extract that holds little but a header line does not pass.
    EXPECT_GT(readFile(temp / "out/NODELIST.100").size(), 100u)
        << testing::PrintToString(selection);
  }
  // Seven runs have read the list by now, and it must still have the bytes the generator wrote.
  EXPECT_EQ(readFile(temp / "in/NODELIST.100"), nodelist);
}

}  // namespace
