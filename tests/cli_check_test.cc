// SPDX-License-Identifier: MIT
// The built krelnl's --check on real directories: each rule's finding on a faulty line and
// none on a clean one beside it, the counts by rule of the real lists, the exit codes and
// the words refused with it, and --check-rules beside the manual page.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "check/check_rules.h"
#include "files/crc16.h"
#include "process_runner.h"

namespace {

constexpr std::string_view kHeaderStart = ";A Test Nodelist for Friday, December 26, 2025";

// The lines of a list with `lineEnd`, a header whose CRC field "CRC" becomes the CRC of
// the body (each line counted with CR LF), and a Ctrl-Z.
std::string listOf(const std::vector<std::string>& body, std::string header = {},
                   const std::string& lineEnd = "\r\n") {
  // Two copies of the body are kept because the CRC counts CR LF whatever ends the lines on disk.
  // A list written with LF alone therefore still has a matching CRC, and the line-end case gets
  // its one finding without a crc finding beside it.
  std::string bytes;
  std::string summed;
  for (const std::string& line : body) {
    bytes += line + lineEnd;
    summed += line + "\r\n";
  }
  // An empty header stands for the sound one, so a case passes a header only when the header is
  // what it tests.
  if (header.empty()) header = std::string(kHeaderStart) + " -- Day number 360 : CRC";
  // Only the first "CRC" is replaced. A header without the word is left as it is, which is how the
  // crc-field case has no field and the crc case keeps its wrong 12345.
  const size_t crc = header.find("CRC");
  if (crc != std::string::npos) {
    // Five digits and the closing null: a 16-bit CRC is at most 65535, and %05u pads a smaller one
    // with zeros.
    char digits[6];
    (void)std::snprintf(digits, sizeof digits, "%05u", unsigned{updateCrc16(0, summed)});
    header.replace(crc, 3, digits);
  }
  // The header and the Ctrl-Z are not part of the sum. No line end follows the Ctrl-Z, so the
  // list's last byte is the Ctrl-Z itself.
  return header + lineEnd + bytes + "\x1A";
}

// A clean zone, region, net and hub, the lines 2 to 6 of each list below.
const std::vector<std::string> kClean = {
    "Zone,2,Zone_2,Europe,Zone_Coordinator,49-30-1000,9600,CM,INA:z2.example.org,IBN",
    "Region,24,Region_24,Germany,Region_Coordinator,49-30-1001,9600,CM",
    "Host,240,Net_240,Berlin,Net_Coordinator,49-30-1002,9600,CM,ITN:2323",
    "Hub,100,Hub_100,Berlin,Hub_Coordinator,49-30-1003,9600,CM,U,ENC",
    ",1,First_Node,Berlin,A_Sysop,49-30-1004,9600,CM,XA,#02,Tgh",
};

std::vector<std::string> cleanAnd(const std::vector<std::string>& more) {
  std::vector<std::string> lines = kClean;
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// A node line with these phone, speed and flags.
std::string node(const std::string& flags, const std::string& number = "2",
                 const std::string& phone = "49-30-1005", const std::string& baud = "9600",
                 const std::string& keyword = "") {
  // With no flags the comma before them is left out too, so the line ends at the speed. The
  // flag-syntax case appends a comma to such a line for its clean list, while "CM," in its faulty
  // one gives an empty flag.
  return keyword + "," + number + ",Node,Berlin,Sysop," + phone + "," + baud +
         (flags.empty() ? "" : "," + flags);
}

// One run of --check taken apart: the summary line is held apart from the findings so that a test
// can compare the findings as a whole, in their order.
struct CheckRun {
  int exitCode = 0;
  std::vector<std::string> findings;  // each without the path before its line number
  std::string summary;
  std::string standardError;
};

// The findings as a list's name leads them: the path before it is the host's.
std::string afterName(const std::string& line, const std::string& name) {
  // "in/NODELIST.360:7: error: ..." becomes "7: error: ...". A line without the name is kept
  // whole, so unexpected output shows up in the comparison instead of vanishing.
  const size_t at = line.find(name + ":");
  return at == std::string::npos ? line : line.substr(at + name.size() + 1);
}

// Writes the bytes as in/NAME below the temporary directory and runs the check there. The
// directory stays after the call, so a test can go on to use the same input, as the extract test
// does.
CheckRun check(const TempDir& temp, const std::string& name, const std::string& bytes,
               std::vector<std::string> words = {}) {
  makeDirectory(temp / "in");
  writeFile(temp / ("in/" + name), bytes);
  // The check's own words go in front of the caller's; -Iin is relative, which works because the
  // program is run with the temporary directory as its own.
  words.insert(words.begin(), {"--check", "-Iin"});
  const CommandRun run = runKrelnl(words, temp.path);
  CheckRun result{run.exitCode, {}, {}, run.standardError};
  std::istringstream lines(run.standardOutput);
  for (std::string line; std::getline(lines, line);) {
#ifdef _WIN32
    if (line.ends_with('\r')) line.pop_back();  // the standard output's lines end with CR LF
#endif
    // Both phrases are asked for, so that a finding that happens to hold one of them is not taken
    // for the summary.
    if (line.find(" errors, ") != std::string::npos &&
        line.find(" warnings in ") != std::string::npos) {
      // Cuts off the list's path, which differs from run to run: "2 errors, 0 warnings in ..."
      // leaves "2 errors, 0 warnings".
      result.summary = line.substr(0, line.find(" in "));
    } else {
      result.findings.push_back(afterName(line, name));
    }
  }
  return result;
}

// The CRC of kClean's lines, as the header of listOf(kClean) has it.
std::string soundCrc() {
  // The first CR ends the header, and the five characters before it are the CRC's digits. Going
  // through a number drops leading zeros, since the finding gives the CRC unpadded: "00123" would
  // be told as 123.
  const std::string list = listOf(kClean);
  return std::to_string(std::stoi(list.substr(list.find('\r') - 5, 5)));
}

// A rule may have several cases. The findings are the complete output expected for the faulty
// list, in order; the clean list must give none under the same file name.
struct RuleCase {
  const char* rule;
  std::string faulty;  // the list
  std::string clean;   // the list that mends it
  std::vector<std::string> findings;
  // The extension counts: the file-day rule compares it with the header's day number, so a case
  // with another day needs another name.
  std::string name = "NODELIST.360";
};

// Cases come in pairs that differ as little as possible, often one step either side of a limit:
// 32768 and 32767 for a number, 33 and 32 characters for a user flag.
std::vector<RuleCase> ruleCases() {
  // 37 characters before the flags, 111 in "U," and ten flags of ten.
  std::string longFlags = "U";
  // 37 and 111 make 148 characters. The faulty line adds ",ABCDEFGHI" for 158, the clean one
  // ",ABCDEFGH" for 157, the longest that passes without a warning.
  for (int i = 0; i < 10; ++i) longFlags += ",ABCDEFGHIJ";
  std::string cutFlags = "U";
  // 1 + 400 * 11 = 4401 characters of flags, with the 37 before them 4438, the length the finding
  // names. Such a line is told as line-cut alone, with no line-length finding beside it.
  for (int i = 0; i < 400; ++i) cutFlags += ",ABCDEFGHIJ";
  return {
      {"line-end",
       listOf(kClean, {}, "\n"),
       listOf(kClean),
       {"1: warning: the line ends with LF alone, not CR LF (told once for the list) [line-end]"}},
      {"seven-bit",
       listOf(cleanAnd({",2,M\xFCnchen,Bavaria,Sysop,49-89-1,9600"})),
       listOf(cleanAnd({",2,Muenchen,Bavaria,Sysop,49-89-1,9600"})),
       {"7: warning: byte 0xFC at column 5 is no printable 7-bit ASCII [seven-bit]"}},
      {"line-length",
       listOf(cleanAnd({node(longFlags + ",ABCDEFGHI")})),
       listOf(cleanAnd({node(longFlags + ",ABCDEFGH")})),
       {"7: warning: the line is 158 characters long [line-length]"}},
      {"line-cut",
       listOf(cleanAnd({node(cutFlags)})),
       listOf(cleanAnd({node("U,AA")})),
       {"7: error: the line is 4438 characters long [line-cut]"}},
      {"blank",
       listOf(cleanAnd({",2,Two Words,Berlin,Sysop,49-30-1,9600"})),
       listOf(cleanAnd({",2,Two_Words,Berlin,Sysop,49-30-1,9600"})),
       {"7: error: a blank at column 7 [blank]"}},
      {"comment",
       listOf(cleanAnd({";X a note"})),
       listOf(cleanAnd({";S a note"})),
       {"7: warning: the comment's flag \"X\" is none of A, E, F, S, U [comment]"}},
      {"fields",
       listOf(cleanAnd({",2,Node,Berlin,Sysop,49-30-1"})),
       listOf(cleanAnd({",2,Node,Berlin,Sysop,49-30-1,300"})),
       {"7: error: 6 fields; an entry has at least 7 [fields]"}},
      {"keyword",
       listOf(cleanAnd({node("", "2", "49-30-1", "9600", "Node")})),
       listOf(cleanAnd({node("", "2", "49-30-1", "9600", "Hold")})),
       {"7: error: \"Node\" is no keyword [keyword]"}},
      {"number",
       listOf(cleanAnd({node("", "32768")})),
       listOf(cleanAnd({node("", "32767")})),
       {"7: error: \"32768\" is no number from 0 to 32767 [number]"}},
      {"structure",
       listOf({"Host,1,Net_1,Nowhere,Sysop,-Unpublished-,300", kClean[0]}),
       listOf({kClean[0], "Host,1,Net_1,Nowhere,Sysop,-Unpublished-,300"}),
       {"2: error: this line stands before the first Zone line [structure]"}},
      {"hub-place",
       listOf({kClean[0], kClean[1], "Hub,5,Hub_5,Here,Sysop,-Unpublished-,300"}),
       listOf({kClean[0], kClean[1], kClean[2], "Hub,5,Hub_5,Here,Sysop,-Unpublished-,300"}),
       {"4: warning: a Hub outside a net (no Host line opened its part) [hub-place]"}},
      {"duplicate",
       listOf(cleanAnd({node("", "1")})),
       listOf(cleanAnd({node("", "2")})),
       {"7: error: node 1 is listed before in this net [duplicate]"}},
      {"duplicate",
       listOf(cleanAnd({"Host,24,Net_24,B,S,-Unpublished-,300"})),
       listOf(cleanAnd({"Host,241,Net_241,B,S,-Unpublished-,300"})),
       {"7: error: net 24 is listed before in this zone (as a region or a net) [duplicate]"}},
      {"duplicate",
       listOf(cleanAnd({"Zone,2,Zone,B,S,-Unpublished-,300"})),
       listOf(cleanAnd({"Zone,3,Zone,B,S,-Unpublished-,300"})),
       {"7: error: zone 2 is listed before [duplicate]"}},
      {"unpublished",
       listOf(cleanAnd({node("", "2", "49-30-1", "9600", "Pvt")})),
       listOf(cleanAnd({node("", "2", "-Unpublished-", "9600", "Pvt")})),
       {"7: error: a Pvt entry with the phone \"49-30-1\", not -Unpublished- [unpublished]"}},
      {"phone",
       listOf(cleanAnd({node("", "2", "49/30/1"), node("", "3", "49-30--1")})),
       listOf(cleanAnd({node("", "2", "49-30-1"), node("", "3", "000-10-0-0-1")})),
       {"7: warning: the phone \"49/30/1\" is no phone number [phone]",
        "8: warning: the phone \"49-30--1\" is no phone number [phone]"}},
      {"phone",
       listOf(cleanAnd({node("", "2", "Unpublished"), node("", "3", "Unpublished")})),
       listOf(cleanAnd({node("", "2", "-Unpublished-"), node("", "3", "-Unpublished-")})),
       {"7: warning: the phone \"Unpublished\" for -Unpublished- (told once: later lines may "
        "spell it so too) [phone]"}},
      {"baud",
       listOf(cleanAnd({node("", "2", "49-30-1", "2401")})),
       listOf(cleanAnd({node("", "2", "49-30-1", "33600")})),
       {"7: error: the speed \"2401\" is none of the values [baud]"}},
      {"flag-syntax",
       listOf(cleanAnd({node("CM,,XA"), node("CM,", "3")})),
       listOf(cleanAnd({node("CM,XA"), node("", "3") + ","})),
       {"7: error: an empty flag (two commas, or one at the end) [flag-syntax]",
        "8: error: an empty flag (two commas, or one at the end) [flag-syntax]"}},
      {"flag-length",
       listOf(cleanAnd({node("U," + std::string(33, 'B'))})),
       listOf(cleanAnd({node("U," + std::string(32, 'B'))})),
       {"7: error: user flag \"BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB\" is 33 characters long "
        "[flag-length]"}},
      {"flag-unknown",
       listOf(cleanAnd({node("CM,EVY,U,EVY")})),
       listOf(cleanAnd({node("CM,V21,TRACE,U,EVY")})),
       {"7: warning: flag \"EVY\" is not defined [flag-unknown]"}},
      {"flag-value",
       listOf(cleanAnd({node("INA"), node("INA:bad_host", "3"), node("IBN:bbs.example.org:0", "4"),
                        node("ITN:70000", "5"), node("IEM:", "6"), node("IFC:-x.example.org", "7"),
                        node("IVM:1.2.3.256", "8")})),
       listOf(cleanAnd({node("INA:bbs.example.org"), node("INA:192.0.2.1", "3"),
                        node("IBN:bbs.example.org:24555", "4"), node("ITN:60000", "5"),
                        node("IEM:sysop@example.org", "6"), node("IFC:x.example.org", "7"),
                        node("IVM:1.2.3.255,IBN,IEM:a@example.org", "8")})),
       {"7: error: INA names no host [flag-value]",
        "8: error: INA's host \"bad_host\" is no host name or address [flag-value]",
        "9: error: IBN's port \"0\" is not 1 to 65535 [flag-value]",
        "10: error: ITN's port \"70000\" is not 1 to 65535 [flag-value]",
        "11: error: IEM gives no address after its colon [flag-value]",
        "12: error: IFC's host \"-x.example.org\" is no host name or address [flag-value]",
        "13: error: IVM's host \"1.2.3.256\" is no host name or address [flag-value]"}},
      {"flag-bare",
       listOf(cleanAnd({node("CM,IEM")})),
       listOf(cleanAnd({node("CM,IEM:sysop@example.org")})),
       {"7: warning: IEM names no e-mail address [flag-bare]"}},
      {"user-flag",
       listOf(cleanAnd({node("CM,U,AA,U,BB")})),
       listOf(cleanAnd({node("CM,U,AA,BB")})),
       {"7: warning: a second U among the user flags [user-flag]"}},
      {"header",
       listOf(kClean, ";S Test Nodelist : CRC"),
       listOf(kClean),
       {"1: error: the first line is no ;A header with a day number from 1 to 366 [header]"}},
      {"header-date",
       listOf(kClean, ";A Test Nodelist for day number 360 : CRC"),
       listOf(kClean),
       {"1: warning: the header gives no date as DAY, MONTH D, YYYY [header-date]"}},
      {"day-number",
       listOf(kClean, ";A Test Nodelist for Thursday, December 26, 2025 -- Day number 360 : CRC"),
       listOf(kClean),
       {"1: error: December 26, 2025 is a Friday [day-number]"}},
      {"day-number",
       listOf(kClean, std::string(kHeaderStart) + " -- Day number 359 : CRC"),
       listOf(kClean, std::string(kHeaderStart) + " -- Day number 360 : CRC"),
       {"1: error: day number 359, but the date is day 360 [day-number]",
        "1: error: day number 359 in the header of \"NODELIST.360\" [file-day]"}},
      {"file-day",
       listOf(kClean),
       listOf(kClean, ";A Test Nodelist for Thursday, December 25, 2025 -- Day number 359 : CRC"),
       {"1: error: day number 360 in the header of \"NODELIST.359\" [file-day]"},
       "NODELIST.359"},
      {"crc-field",
       listOf(kClean, std::string(kHeaderStart) + " -- Day number 360"),
       listOf(kClean),
       {"1: warning: the header has no CRC field [crc-field]"}},
      {"crc",
       listOf(kClean, std::string(kHeaderStart) + " -- Day number 360 : 12345"),
       listOf(kClean),
       {"6: error: the header's CRC is 12345, the lines' is " + soundCrc() + " [crc]"}},
      {"ctrl-z",
       listOf(kClean).substr(0, listOf(kClean).size() - 1),
       listOf(kClean),
       {"6: warning: the list ends without a Ctrl-Z [ctrl-z]"}},
      {"ctrl-z",
       listOf(kClean) + "\r\n\x1A",
       listOf(kClean),
       {"6: warning: 3 bytes after the Ctrl-Z that ends the list [ctrl-z]"}},
  };
}

TEST(Check, EachRuleNamesItsFaultyLineAndNotTheCleanOneBesideIt) {
  // Counts the cases by rule, for the check after the loop that no rule goes without one.
  std::map<std::string, int> tested;
  for (const RuleCase& rule : ruleCases()) {
    ++tested[rule.rule];
    {
      // The inner block ends this directory's life before the clean run makes its own, so the
      // faulty list is never in the clean run's input.
      TempDir temp;
      const CheckRun faulty = check(temp, rule.name, rule.faulty);
      EXPECT_EQ(faulty.findings, rule.findings) << rule.rule;
      size_t errors = 0;
      for (const std::string& finding : rule.findings) {
        // The expected summary and exit code are derived from the findings' own text, so a case
        // states its level once. Whatever is not an error counts as a warning below.
        errors += finding.find(": error: ") != std::string::npos ? 1 : 0;
      }
      EXPECT_EQ(faulty.summary, std::to_string(errors) + " errors, " +
                                    std::to_string(rule.findings.size() - errors) + " warnings")
          << rule.rule;
      // Warnings alone leave the exit code at 0; one error is enough for 6.
      EXPECT_EQ(faulty.exitCode, errors > 0 ? 6 : 0) << rule.rule;
    }
    TempDir temp;
    const CheckRun clean = check(temp, rule.name, rule.clean);
    EXPECT_EQ(clean.findings, std::vector<std::string>{}) << rule.rule << " (clean)";
    EXPECT_EQ(clean.summary, "0 errors, 0 warnings") << rule.rule << " (clean)";
    EXPECT_EQ(clean.exitCode, 0) << rule.rule << " (clean)";
  }
  // A rule added to the table without a case in ruleCases fails here: operator[] gives 0 for a
  // name it has not seen.
  for (const CheckRuleRow& row : checkRules()) {
    EXPECT_GT(tested[std::string(row.name)], 0) << row.name << " has no case";
  }
}

TEST(Check, AnErrorEndsWithSixAndItsLineOnTheStandardError) {
  TempDir temp;
  // The same fault on two nodes counts twice: errors are counted by finding, not by rule.
  const CheckRun run =
      check(temp, "NODELIST.360", listOf(cleanAnd({node("INA"), node("INA", "3")})));
  EXPECT_EQ(run.exitCode, 6);
  EXPECT_EQ(run.summary, "2 errors, 0 warnings");
#ifndef _WIN32  // the standard error is captured on POSIX only
  // Only the start and the end are compared, because the path between them depends on the
  // temporary directory.
  EXPECT_TRUE(run.standardError.starts_with("krelnl: 2 errors in ")) << run.standardError;
  EXPECT_TRUE(run.standardError.ends_with("NODELIST.360 (exit 6)\n")) << run.standardError;
#endif
}

// The log tells the summary, and of no output.
TEST(Check, TheLogsEndLineGivesTheCounts) {
  TempDir temp;
  // One error (INA without a host) and one warning (EVY) make both counts differ from 0. With -L.
  // the log lands in the directory the program runs in, where it is read below.
  const CheckRun run =
      check(temp, "NODELIST.360", listOf(cleanAnd({node("INA"), node("EVY", "3")})), {"-L."});
  EXPECT_EQ(run.exitCode, 6);
  const std::string log = readFile(temp / "Krel.Log");
  EXPECT_NE(log.find(" end: Nodelist checked, errors found: 1 errors, 1 warnings in "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(" output: "), std::string::npos) << log;
  EXPECT_EQ(log.find(" counts: "), std::string::npos) << log;
}

// The selection's lines and the header are checked; a selection that is not there ends with
// 3, and a level that names nothing with 2.
TEST(Check, ASelectionChecksItsOwnLinesAndEndsWithThreeWhereItIsNot) {
  // By line: 2 zone 2, 3 region 24, 4 net 240, 5 the INA error, 6 net 241, 7 the EVY warning, 8
  // zone 3, 9 the phone warning. Each part has its own fault, so the findings show which parts
  // were checked. Node 1 stands in both nets without being a duplicate.
  const std::string bytes = listOf({kClean[0], kClean[1], kClean[2], node("INA", "1"),
                                    "Host,241,Net,B,S,-Unpublished-,300", node("EVY", "1"),
                                    "Zone,3,Zone,B,S,-Unpublished-,300", node("", "1", "x")});
  const struct {
    std::vector<std::string> words;
    int exitCode;
    std::vector<std::string> findings;
  } cases[] = {
      {{},
       6,
       {"5: error: INA names no host [flag-value]",
        "7: warning: flag \"EVY\" is not defined [flag-unknown]",
        "9: warning: the phone \"x\" is no phone number [phone]"}},
      {{"-Z2"},
       6,
       {"5: error: INA names no host [flag-value]",
        "7: warning: flag \"EVY\" is not defined [flag-unknown]"}},
      {{"-Z2", "-R24", "-N241"}, 0, {"7: warning: flag \"EVY\" is not defined [flag-unknown]"}},
      {{"-Z3"}, 0, {"9: warning: the phone \"x\" is no phone number [phone]"}},
      {{"-Z3,"}, 0, {"9: warning: the phone \"x\" is no phone number [phone]"}},
      {{"-Z2", "-R25"}, 3, {}},
      {{"-Z20"}, 3, {}},
      // Of the levels that name nothing, a check takes the whole list alone.
      {{"-R24"}, 2, {}},
      {{"-Z2", "-N240"}, 2, {}},
  };
  for (const auto& selection : cases) {
    TempDir temp;
    const CheckRun run = check(temp, "NODELIST.360", bytes, selection.words);
    EXPECT_EQ(run.exitCode, selection.exitCode) << testing::PrintToString(selection.words);
    EXPECT_EQ(run.findings, selection.findings) << testing::PrintToString(selection.words);
  }
}

TEST(Check, TheWordsThatWriteAFileAreRefusedWithIt) {
  TempDir temp;
  // Each word and the name the refusal gives it.
  const std::pair<std::string, std::string> words[] = {
      {"-Oout", "-O"},
      {"-C", "-C"},
      {"--crc", "--crc"},
      {"--check-crc", "--check-crc"},
      {"--json=out.json", "--json="},
      {"--csv=out.csv", "--csv="},
      {"--binkd=out.binkd", "--binkd="},
      {"--domain=fidonet", "--domain="},
      {"--prune", "--prune"},
      {"--out-name=R25", "--out-name="},
      {"--max-age=14", "--max-age="},
  };
  for (const auto& [word, named] : words) {
    // No "in" directory is made here: the refusal has to come from the words alone, before any
    // list is looked for.
    const CommandRun run = runKrelnl({"--check", "-Iin", word}, temp.path);
    EXPECT_EQ(run.exitCode, 2) << word;
#ifndef _WIN32
    EXPECT_EQ(run.standardError, "krelnl: " + named + " is refused with --check (exit 2)\n");
#endif
    // A refused run prints no finding and no summary.
    EXPECT_EQ(run.standardOutput, "") << word;
  }
}

// The manual page holds the table as --check-rules prints it.
TEST(Check, TheRulesAreTheManualPagesTable) {
  TempDir temp;
  const CommandRun run = runKrelnl({"--check-rules"}, temp.path);
  EXPECT_EQ(run.exitCode, 0);
  std::string rules = checkRulesText();
#ifdef _WIN32
  // Each LF gets a CR before it, as the program's standard output has there. The step of 2 passes
  // both characters; a shorter one would find the same LF again and never end.
  for (size_t at = 0; (at = rules.find('\n', at)) != std::string::npos; at += 2) {
    rules.insert(at, "\r");
  }
#endif
  EXPECT_EQ(run.standardOutput, rules);
  std::string page = readFile(SOURCE_DIR "/docs/krelnl.1");
  const size_t section = page.find("\n.SH CHECKING A LIST\n");
  ASSERT_NE(section, std::string::npos);
  // The table stands between .nf and .fi, where the page's lines are kept as they are. The 5 is
  // the length of "\n.nf\n", so the text starts at the table's first character.
  const size_t from = page.find("\n.nf\n", section) + 5;
  // Stops before ".fi" but keeps the line end ahead of it, which the printed table has too.
  std::string table = page.substr(from, page.find(".fi\n", from) - from);
  // The page writes a hyphen as "\-"; erasing one character at the match drops the backslash and
  // keeps the hyphen. Each pass removes one such pair, so the search comes to an end.
  for (size_t at; (at = table.find("\\-")) != std::string::npos;) table.erase(at, 1);
  EXPECT_EQ(table, checkRulesText());
}

// An empty list adds no --list= word to the run. byRule has to name each rule that finds
// something, since the whole maps are compared: a finding of a rule not named here fails the test.
struct RealList {
  std::string file;
  std::string list;  // --list=
  std::string zone;  // a zone of it, for its extract
  std::map<std::string, int> byRule;
};

// The findings of the real lists, read one by one: tqwnet's Pvt entries with a bare INA
// (194, 205, 210 of .360; the same three in every week), its "Unpublished" spelt without hyphens on
// every line but the Pvt ones (told once), and the UTF-8 "u with umlaut" of a comment in .360 (line
// 175); the samples' headers without a date, and their lines of more than 157 characters.
const std::vector<RealList> kRealLists = {
    {NODEDIFF_FIXTURES "/tqwnet.346", "--list=tqwnet", "1337", {{"flag-value", 3}, {"phone", 1}}},
    {NODEDIFF_FIXTURES "/tqwnet.353", "--list=tqwnet", "1337", {{"flag-value", 3}, {"phone", 1}}},
    {NODEDIFF_FIXTURES "/tqwnet.360",
     "--list=tqwnet",
     "1337",
     {{"flag-value", 3}, {"phone", 1}, {"seven-bit", 1}}},
    // The first list of the new year: its header's day 002 and year 2026 against its name.
    {NODEDIFF_FIXTURES "/tqwnet.002",
     "--list=tqwnet",
     "1337",
     {{"flag-value", 3}, {"phone", 1}, {"seven-bit", 1}}},
    {SOURCE_DIR "/samples/nodelists/NODELIST.001",
     "",
     "1",
     {{"header-date", 1}, {"line-length", 52}}},
    {SOURCE_DIR "/samples/nodelists/NODELIST.352",
     "",
     "1",
     {{"header-date", 1}, {"line-length", 60}}},
    {SOURCE_DIR "/samples/nodelists/NODELIST.359",
     "",
     "1",
     {{"header-date", 1}, {"line-length", 61}}},
};

std::map<std::string, int> countsByRule(const CheckRun& run) {
  std::map<std::string, int> counts;
  for (const std::string& finding : run.findings) {
    // A finding ends with its rule in brackets, and the last "[" is taken because the message may
    // quote text from the list. For "... [crc]" the size less the bracket's place less 2 is 3, the
    // length of "crc".
    const size_t open = finding.rfind('[');
    ++counts[finding.substr(open + 1, finding.size() - open - 2)];
  }
  return counts;
}

// The level comes from the rule table, not from the finding's text. Rules that are only warnings
// get no entry at all, so two runs without errors compare equal as empty maps.
std::map<std::string, int> errorsByRule(const CheckRun& run) {
  std::map<std::string, int> counts;
  for (const auto& [rule, count] : countsByRule(run)) {
    for (const CheckRuleRow& row : checkRules()) {
      if (row.name == rule && row.level == CheckLevel::error) counts[rule] = count;
    }
  }
  return counts;
}

TEST(Check, TheRealListsFindingsByRule) {
  for (const RealList& real : kRealLists) {
    TempDir temp;
    // The file keeps its own name in the temporary directory, as its extension is compared with
    // the day in the header.
    const std::string name = real.file.substr(real.file.rfind('/') + 1);
    std::vector<std::string> words;
    if (!real.list.empty()) words.push_back(real.list);
    EXPECT_EQ(countsByRule(check(temp, name, readFile(real.file), words)), real.byRule) << name;
  }
}

// The program's own extract of a zone (its CRC made with --crc) has no error that the
// zone's lines did not have.
TEST(Check, AnExtractHasNoErrorButWhatItsInputHad) {
  for (const RealList& real : kRealLists) {
    TempDir temp;
    const std::string name = real.file.substr(real.file.rfind('/') + 1);
    std::vector<std::string> words = {"-Z" + real.zone};
    if (!real.list.empty()) words.push_back(real.list);
    // Checks the input under the same zone selection the extract gets, so faults in other zones do
    // not enter the comparison. This call also leaves the list in "in", where the extract below
    // reads it.
    const CheckRun input = check(temp, name, readFile(real.file), words);
    makeDirectory(temp / "out");
    std::vector<std::string> extract = {"-Iin", "-Oout", "--crc"};
    extract.insert(extract.end(), words.begin(), words.end());
    // Without the extract there is nothing to check, so a failure here ends the test.
    ASSERT_EQ(runKrelnl(extract, temp.path).exitCode, 0) << name;
    // A second directory, so that its "in" holds the extract and not the list it was made from.
    TempDir again;
    const CheckRun output = check(again, name, readFile(temp / ("out/" + name)), words);
    // Errors alone are compared, by rule and count; warnings may differ. Equality works both ways:
    // an extract with fewer errors than its input fails as well.
    EXPECT_EQ(errorsByRule(output), errorsByRule(input)) << name;
  }
}

}  // namespace

// The findings of a long list go out in pieces: none is lost, cut or moved at a piece's end.
TEST(Check, ManyFindingsComeWholeAndInOrder) {
  constexpr int kNodes = 3000;  // some 250 KB of findings, numbered after the hub's 100
  std::vector<std::string> more;
  // The numbers run from 101 to 3100, clear of hub 100 and node 1 and below the limit of 32767, so
  // the speed "1" is the one fault of each line.
  for (int i = 0; i < kNodes; ++i)
    more.push_back(node("CM", std::to_string(i + 101), "49-30-1005", "1"));
  TempDir temp;
  const CheckRun run = check(temp, "NODELIST.360", listOf(cleanAnd(more)));
  EXPECT_EQ(run.summary, std::to_string(kNodes) + " errors, 0 warnings");
  // Guards the indexing below: with fewer findings than nodes the loop would read past the end.
  ASSERT_EQ(run.findings.size(), size_t{kNodes});
  for (int i = 0; i < kNodes; ++i) {
    ASSERT_EQ(run.findings[static_cast<size_t>(i)],
              std::to_string(i + 7) + ": error: the speed \"1\" is none of the values [baud]");
  }
}
