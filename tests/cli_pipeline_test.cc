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
  // The run at a fixed local time, as faketime gives it: stopped there (-f), since a
  // clock that only starts there may tick over during a slow run.
  CommandRun runAt(std::vector<std::string> arguments, long fileSizeLimit = 0) {
    // faketime preloads its library, which a sanitized binary would refuse to follow.
    std::vector<std::string> words = {"TZ=UTC",
                                      "ASAN_OPTIONS=verify_asan_link_order=0",
                                      "faketime",
                                      "-f",
                                      "2026-12-22 03:15:00",
                                      KRELNL_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram("/usr/bin/env", words, temp.path, fileSizeLimit);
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

}  // namespace
