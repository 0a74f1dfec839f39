// SPDX-License-Identifier: MIT
// The built krelnl as a cron job drives it: the log, the CRC of the input and of the
// extract (the archives it is distributed in have tests of their own, which every host
// runs); CRCs are checked against Python's binascii.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <thread>

#include "nodelist_text.h"
#include "process_runner.h"
#include "work_directory.h"

namespace {

class Pipeline : public WorkDirectoryTest {
 protected:
  // Python's CRC of the file's bytes after its first line end, up to a Ctrl-Z.
  std::string pythonBodyCrc(const std::string& path) {
    const CommandRun python =
        runProgram("/usr/bin/python3",
                   {"-c",
                    "import binascii,sys; d=open(sys.argv[1],'rb').read(); "
                    "print('%05d' % binascii.crc_hqx(d[d.index(b'\\n')+1:].split(b'\\x1a')[0], 0))",
                    path},
                   temp.path);
    EXPECT_EQ(python.exitCode, 0);
    return python.standardOutput.substr(0, 5);
  }
  std::string headerField(const std::string& path) {
    const std::string bytes = readFile(temp / path);
    const size_t end = bytes.find('\r');
    return bytes.substr(end - 5, 5);
  }
  // The run at a fixed local time, as faketime gives it: stopped there (-f), since a
  // clock that only starts there may tick over during a slow run.
  CommandRun runAtTime(const std::string& time, std::vector<std::string> arguments,
                       long fileSizeLimit = 0) {
    // faketime preloads its library, which a sanitized binary would refuse to follow.
    std::vector<std::string> words = {
        "TZ=UTC", "ASAN_OPTIONS=verify_asan_link_order=0", "faketime", "-f", time, KRELNL_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram("/usr/bin/env", words, temp.path, fileSizeLimit);
  }
};

// --- CRC ---

TEST_F(Pipeline, GeneratedListsCarryTheirTrueCrcAndEveryLineEndFormPasses) {
  generate("src/NODELIST.123", "300K");
  EXPECT_EQ(headerField("src/NODELIST.123"), pythonBodyCrc("src/NODELIST.123"));
  // The same list with LF line ends, with mixed ends, without its Ctrl-Z, and with its last
  // line unterminated: each passes; one changed byte or a changed field fails with 8.
  const struct {
    const char* label;
    std::string conversion;
    int exitCode;
  } cases[] = {
      {"as generated", "cat", 0},
      {"LF only", "sed 's/\\r$//'", 0},
      {"mixed: LF, CR and CR LF",
       "python3 -c \"import sys; l=sys.stdin.buffer.read().split(b'\\r\\n'); "
       "sys.stdout.buffer.write(b''.join(x+[b'\\r\\n',b'\\n',b'\\r'][i%3] for i,x in "
       "enumerate(l[:-1]))+l[-1])\"",
       0},
      {"without the Ctrl-Z", "tr -d '\\032'", 0},
      {"unterminated last line", "tr -d '\\032' | head -c -2", 0},
      {"a byte changed", "sed '40s/,/;/'", 8},
      {"the field changed", "sed '1s/[0-9]\\(\\r\\)$/x\\1/'", 8},
  };
  for (const auto& c : cases) {
    shell("rm -f in/* && " + c.conversion + " < src/NODELIST.123 > in/NODELIST.123");
    writeFile(temp / "out/NODELIST.123", "previous\r\n");
    EXPECT_EQ(run({"-Z2", "--check-crc"}).exitCode, c.exitCode) << c.label;
    EXPECT_EQ(run({"-Z2", "-R20", "--check-crc", "-C"}).exitCode, c.exitCode) << c.label;
    if (c.exitCode == 8) {
      EXPECT_EQ(readFile(temp / "out/NODELIST.123"), "previous\r\n") << c.label;
    }
  }
}

TEST_F(Pipeline, TheExtractsOwnCrcIsWhatPythonComputes) {
  generate("in/NODELIST.123", "500K");
  ASSERT_EQ(run({"-Z2", "-R20", "--crc"}).exitCode, 0);
  const std::string own = readFile(temp / "out/NODELIST.123");
  EXPECT_EQ(headerField("out/NODELIST.123"), pythonBodyCrc("out/NODELIST.123"));
  EXPECT_NE(headerField("out/NODELIST.123"), headerField("in/NODELIST.123"));
  ASSERT_EQ(run({"-Z2", "-R20"}).exitCode, 0);
  const std::string plain = readFile(temp / "out/NODELIST.123");
  ASSERT_EQ(own.size(), plain.size());
  const size_t field = own.find('\r') - 5;
  EXPECT_EQ(own.substr(0, field), plain.substr(0, field));
  EXPECT_EQ(own.substr(field + 5), plain.substr(field + 5));
  // Through a FIFO the extract goes as it would without --crc.
  std::filesystem::remove(temp / "out/NODELIST.123");
  ASSERT_EQ(::mkfifo((temp / "out/NODELIST.123").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = readFile(temp / "out/NODELIST.123"); });
  EXPECT_EQ(run({"-Z2", "-R20", "--crc"}).exitCode, 0);
  reader.join();
  EXPECT_EQ(received, plain);
}

// --- the log ---

class Logged : public Pipeline {
 protected:
  void SetUp() override {
    Pipeline::SetUp();
    writeFile(temp / "in/NODELIST.123", sampleNodelist());
    makeDirectory(temp / "log");
  }
  CommandRun runAt(std::vector<std::string> arguments, long fileSizeLimit = 0) {
    return runAtTime("2026-12-22 03:15:00", std::move(arguments), fileSizeLimit);
  }
};

TEST_F(Logged, ACronRunLeavesItsRecord) {
  ASSERT_EQ(runAt({"-Iin", "-Oout", "-Z2", "-Llog"}).exitCode, 0);
  ASSERT_EQ(runAt({"-Iin", "-Oout", "-Z9", "-Llog"}).exitCode, 3);
  // One run's lines, as a cron job at 03:15 finds them.
  const auto logged = [&](const std::string& words, const std::string& output,
                          const std::string& counts, const std::string& end) {
    std::string text;
    for (const std::string& line :
         {"run: " + words, "input: " + temp / "in/NODELIST.123",
          "output: " + temp / "out/NODELIST.123" + output, "counts: " + counts, "end: " + end}) {
      text += "2026-12-22 03:15:00 " + line + "\n";
    }
    return text;
  };
  const std::string run1 = logged(
      "-Iin -Oout -Z2 -Llog", "", "nodes 4, regions 2, hosts 2, hubs 1, down 0, hold 0, privates 1",
      "-=> Nodelist Krelped, Hacked & Slashed Succesfully <=- (exit code 0)");
  const std::string run2 = logged(
      "-Iin -Oout -Z9 -Llog", " (kept its previous bytes)",
      "nodes 0, regions 0, hosts 0, hubs 0, down 0, hold 0, privates 0",
      "Premature End Of File: zone 9 not found in " + temp / "in/NODELIST.123" + " (exit code 3)");
  EXPECT_EQ(readFile(temp / "log/Krel.Log"), run1 + run2);
}

// Every end through the binary without a terminal: the standard error's one line (none for
// 0) and the log's end line, with the details of 3 and 8 and absolute paths.
TEST_F(Logged, EveryFailingEndSaysWhatHappened) {
  makeDirectory(temp / "empty");
  makeDirectory(temp / "crc");
  std::string damaged = sampleNodelist();
  damaged.replace(0, damaged.find('\r'), ";A list : 22374");
  writeFile(temp / "crc/NODELIST.122", damaged);
  const std::string t = temp.path;
  const struct {
    std::vector<std::string> words;
    int exitCode;
    std::string errorLine;
    std::string endLine;  // empty: no record
  } cases[] = {
      {{"-Iin", "-Oout", "-Z2"},
       0,
       "",
       "-=> Nodelist Krelped, Hacked & Slashed Succesfully <=- (exit code 0)"},
      {{"-Iempty", "-Oout", "-Z2"},
       1,
       "krelnl: no nodelist in " + t + "/empty/ (exit 1)\n",
       "Input Nodelist Not Found In Specifed Directory (exit code 1)"},
      {{"-Iin", "-Oout", "-R2"},
       2,
       "krelnl: zone, region and net must be given as -Z, -Z -R or -Z -R -N (exit 2)\n",
       "Invalid Options on -Z -R -N (exit code 2)"},
      {{"-Iin", "-Oin", "-Z2"},
       2,
       "krelnl: input and output directories are the same: " + t + "/in/ (exit 2)\n",
       "Error 2 - Input Nodelist And Output Nodelist Directories Must Be Different (exit code 2)"},
      {{"-Iin", "-Oout", "-Z2", "-R99"},
       3,
       "krelnl: zone 2 region 99 not found in " + t + "/in/NODELIST.123 (exit 3)\n",
       "Premature End Of File: zone 2 region 99 not found in " + t +
           "/in/NODELIST.123 (exit code 3)"},
      {{"-Icrc", "-Oout", "-Z2", "--check-crc"},
       8,
       "krelnl: " + t + "/crc/NODELIST.122 fails its CRC: header 22374, body 51578 (exit 8)\n",
       "Nodelist CRC Error: " + t +
           "/crc/NODELIST.122 fails its CRC: header 22374, body 51578 (exit code 8)"},
      {{"-Iin", "-Omissing", "-Z2"},
       3,
       "krelnl: cannot create " + t + "/missing/NODELIST.123: No such file or directory (exit 3)\n",
       "Runtime error 003 at 0002:0001. (exit code 3)"},
      {{"-Iin", "-Oout", "-Z2", "-Cmissing"},
       3,
       "krelnl: cannot create " + t + "/missing/Nodelist.Cmt: No such file or directory (exit 3)\n",
       "Runtime error 003 at 0003:0001. (exit code 3)"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(temp / "log/Krel.Log");
    std::vector<std::string> words = c.words;
    words.push_back("-Llog");
    const CommandRun result = runAt(words);
    const std::string label = testing::PrintToString(words);
    EXPECT_EQ(result.exitCode, c.exitCode) << label;
    EXPECT_EQ(result.standardError, c.errorLine) << label;
    const std::string log = readFile(temp / "log/Krel.Log");
    EXPECT_TRUE(log.ends_with(" end: " + c.endLine + "\n")) << label << "\n" << log;
  }
  // Without a log: a log that cannot be opened is the end's own failure.
  const CommandRun noLog = runAt({"-Iin", "-Oout", "-Z2", "-Lnowhere"});
  EXPECT_EQ(noLog.standardOutput, "Runtime error 003 at 0004:0001.\n");
  EXPECT_EQ(noLog.standardError,
            "krelnl: cannot open " + t + "/nowhere/Krel.Log: No such file or directory (exit 3)\n");
}

// No word or path can make a record of its own, in the log or on the standard error.
TEST_F(Logged, ControlBytesOfWordsAndPathsAreEscaped) {
  const std::string forged = "out\n2026-01-01 00:00:00 end: forged (exit code 0)";
  const CommandRun newline = runAt({"-Iin", "-O" + forged, "-Z2", "-Llog"});
  EXPECT_EQ(newline.exitCode, 3);
  const CommandRun escape = runAt({"-Iin", "-Oout", "-Z2\x1b[2J", "-Llog"});
  EXPECT_EQ(escape.exitCode, 3);
  const std::string escapedForged = "out\\x0A2026-01-01 00:00:00 end: forged (exit code 0)";
  EXPECT_EQ(newline.standardError, "krelnl: cannot create " + temp.path + "/" + escapedForged +
                                       "/NODELIST.123: No such file or directory (exit 3)\n");
  EXPECT_EQ(escape.standardError,
            "krelnl: zone 2\\x1B[2J not found in " + temp.path + "/in/NODELIST.123 (exit 3)\n");
  const std::string log = readFile(temp / "log/Krel.Log");
  size_t lines = 0;
  for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1, ++lines) {
    EXPECT_EQ(log.compare(at, 20, "2026-12-22 03:15:00 "), 0) << log.substr(at);
  }
  EXPECT_EQ(lines, 10u) << log;
  EXPECT_NE(log.find(" run: -Iin -O" + escapedForged + " -Z2 -Llog\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" run: -Iin -Oout -Z2\\x1B[2J -Llog\n"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
}

TEST_F(Logged, ALogThatCannotBeWritten) {
  // No such directory: the run ends before anything else.
  const CommandRun missing = runAt({"-Iin", "-Oout", "-Z2", "-Lnowhere"});
  EXPECT_EQ(missing.exitCode, 3);
  EXPECT_NE(missing.standardOutput.find("Runtime error 003 at 0004:0001."), std::string::npos);
  EXPECT_FALSE(fileExists(temp / "out/NODELIST.123"));
  // A full device for the log: the extract stays, the log's failure is reported.
  const std::string filled(20000, 'x');
  writeFile(temp / "log/Krel.Log", filled);
  const CommandRun full = runAt({"-Iin", "-Oout", "-Z2", "-Llog"}, 20000);
  EXPECT_EQ(full.exitCode, 101);
  EXPECT_NE(full.standardOutput.find("Runtime error 101 at 0004:0003."), std::string::npos);
  EXPECT_TRUE(readFile(temp / "out/NODELIST.123").ends_with(";\r\n"));
  EXPECT_EQ(readFile(temp / "log/Krel.Log"), filled);
}

// --- the age of the list cut ---

// A list of the sample's nodes under a header of this text.
std::string listWithHeader(const std::string& header) {
  std::string list = sampleNodelist();
  return list.replace(0, list.find('\r'), header);
}

// Each case one directory, one run of -Z2 at noon of `today`: the list's date is its name's
// day of its header's year, else of its time stamp's.
TEST_F(Pipeline, MaxAgeDatesTheListCutByItsNamesDayAndItsYear) {
  const std::string fidonet2025 =
      ";A FidoNet Nodelist for Friday, December 19, 2025 -- Day number 353 : 12345";
  const std::string fidonet2027 =
      ";A FidoNet Nodelist for Saturday, January 2, 2027 -- Day number 002 : 12345";
  const std::string lastYears =
      ";A FidoNet Nodelist for Friday, January 2, 2026 -- Day number 002 : 12345";
  // Day 226 of 2026 is August 14; its header's own day, 198, would be July 17.
  const std::string otherDay =
      ";A tqwnet Nodelist for Friday, August 14, 2026 -- Day number 198 : 12345";
  const struct {
    const char* label;
    std::string name;
    std::string header;
    std::string copied;  // the file's time stamp
    std::string today;
    std::string maxAge;
    int exitCode;
    std::string errorLine;
  } cases[] = {
      {"13 days old", "NODELIST.353", fidonet2025, "2026-01-05", "2026-01-01", "14", 0, ""},
      {"14 days old", "NODELIST.353", fidonet2025, "2026-01-05", "2026-01-02", "14", 0, ""},
      {"15 days old", "NODELIST.353", fidonet2025, "2026-01-05", "2026-01-03", "14", 7,
       "krelnl: NODELIST.353 is 15 days old, more than --max-age=14 (exit 7)\n"},
      {"a year end: day 002 of 2027 on January 10", "NODELIST.002", fidonet2027, "2027-01-02",
       "2027-01-10", "7", 7,
       "krelnl: NODELIST.002 is 8 days old, more than --max-age=7 (exit 7)\n"},
      {"a year end, allowed", "NODELIST.002", fidonet2027, "2027-01-02", "2027-01-10", "8", 0, ""},
      {"no header date: day 352 copied in January is last December's", "NODELIST.352",
       ";A Sample nodelist for day number 352", "2027-01-05", "2027-01-10", "22", 7,
       "krelnl: NODELIST.352 is 23 days old, more than --max-age=22 (exit 7)\n"},
      {"no header date, allowed", "NODELIST.352", ";A Sample nodelist for day number 352",
       "2027-01-05", "2027-01-10", "23", 0, ""},
      {"copied today, its header a year old", "NODELIST.002", lastYears, "2027-01-10", "2027-01-10",
       "366", 7, "krelnl: NODELIST.002 is 373 days old, more than --max-age=366 (exit 7)\n"},
      {"a header whose day differs from its name's", "NODELIST.226", otherDay, "2026-08-14",
       "2026-08-20", "7", 0, ""},
  };
  for (const auto& c : cases) {
    shell("rm -rf in/* out/*");
    writeFile(temp / ("in/" + c.name), listWithHeader(c.header));
    shell("TZ=UTC touch -d '" + c.copied + " 12:00' in/" + c.name);
    const CommandRun result =
        runAtTime(c.today + " 12:00:00", {"-Iin", "-Oout", "-Z2", "--max-age=" + c.maxAge});
    EXPECT_EQ(result.exitCode, c.exitCode) << c.label;
    EXPECT_EQ(result.standardError, c.errorLine) << c.label;
    // The extract is the list's true cut, late or not.
    EXPECT_TRUE(readFile(temp / ("out/" + c.name)).starts_with(c.header + "\r\n;\r\nZone,2,"))
        << c.label;
  }
}

// With --diffs the list cut is the newest result: the real year end of tqwnet's diffs, a
// week after and a day later; the next week, with no diff for it, the log says so.
TEST_F(Pipeline, MaxAgeDatesTheNewestResultOfTheDiffs) {
  makeDirectory(temp / "log");
  const std::string fixtures = NODEDIFF_FIXTURES;
  const std::vector<std::string> words = {"-Iin",         "-Oout",   "-Z1337", "--list=tqwnet",
                                          "--max-age=14", "--diffs", "-Llog"};
  const struct {
    std::string today;
    int exitCode;
    std::string errorLine;
  } cases[] = {
      {"2026-01-16", 0, ""},
      {"2026-01-17", 7, "krelnl: tqwnet.002 is 15 days old, more than --max-age=14 (exit 7)\n"},
  };
  for (const auto& c : cases) {
    shell("rm -rf in/* out/* log/* && cp '" + fixtures + "/tqwnet.360' '" + fixtures +
          "/tqwnet.d02' in/");
    const CommandRun result = runAtTime(c.today + " 06:00:00", words);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.today;
    EXPECT_EQ(result.standardError, c.errorLine) << c.today;
    EXPECT_EQ(readFile(temp / "in/tqwnet.002"), readFile(fixtures + "/tqwnet.002")) << c.today;
    EXPECT_TRUE(fileExists(temp / "out/tqwnet.002")) << c.today;
  }
  // The week after: the diff matches no list, and the cut is last week's result.
  const CommandRun week = runAtTime("2026-01-23 06:00:00", words);
  EXPECT_EQ(week.exitCode, 7);
  EXPECT_EQ(week.standardError,
            "krelnl: tqwnet.002 is 21 days old, more than --max-age=14 (exit 7)\n");
  const std::string log = readFile(temp / "log/Krel.Log");
  const std::string lastRun = log.substr(log.rfind(" run: "));
  EXPECT_NE(lastRun.find(" diffs: none applies to " + temp / "in/tqwnet.002" +
                         " (1 candidate left alone)\n2026-01-23 06:00:00 input: "),
            std::string::npos)
      << lastRun;
  EXPECT_NE(lastRun.find(" end: Nodelist Is Out Of Date: tqwnet.002 is 21 days old, more than "
                         "--max-age=14 (exit code 7)\n"),
            std::string::npos)
      << lastRun;
}

}  // namespace
