// SPDX-License-Identifier: MIT
// The built krelnl as a cron job drives it: the log, the CRC of the input and of the
// extract, and nodelists read from the archives they are distributed in. Archives are
// made here with zip and lha; CRCs are checked against Python's binascii.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <thread>

#include "nodelist_text.h"
#include "process_runner.h"

namespace {

class Pipeline : public testing::Test {
 protected:
  TempDir temp;
  void SetUp() override {
    makeDirectory(temp / "in");
    makeDirectory(temp / "out");
    makeDirectory(temp / "src");
  }
  CommandRun run(std::vector<std::string> arguments) {
    arguments.push_back("-Iin");
    arguments.push_back("-Oout");
    return runKrelnl(arguments, temp.path);
  }
  // Runs a shell command in the work directory; the test fails when it does.
  void shell(const std::string& command) {
    const CommandRun made = runProgram("/bin/sh", {"-c", command}, temp.path);
    ASSERT_EQ(made.exitCode, 0) << command << "\n" << made.standardOutput;
  }
  void generate(const std::string& path, const std::string& size, int seed = 5) {
    ASSERT_EQ(runProgram(GENERATOR_BINARY, {"--seed", std::to_string(seed), "--bytes", size, path},
                         temp.path)
                  .exitCode,
              0);
  }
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
  const auto logged = [&](const std::string& words, const std::string& counts,
                          const std::string& end) {
    std::string text;
    for (const std::string& line :
         {"run: " + words, "input: " + temp / "in/NODELIST.123",
          "output: " + temp / "out/NODELIST.123", "counts: " + counts, "end: " + end}) {
      text += "2026-12-22 03:15:00 " + line + "\n";
    }
    return text;
  };
  const std::string run1 = logged(
      "-Iin -Oout -Z2 -Llog", "nodes 4, regions 2, hosts 2, hubs 1, down 0, hold 0, privates 1",
      "-=> Nodelist Krelped, Hacked & Slashed Succesfully <=- (exit code 0)");
  const std::string run2 = logged("-Iin -Oout -Z9 -Llog",
                                  "nodes 0, regions 0, hosts 0, hubs 0, down 0, hold 0, privates 0",
                                  "Premature End Of File (exit code 3)");
  EXPECT_EQ(readFile(temp / "log/Krel.Log"), run1 + run2);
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

// --- archives ---

class Archives : public Pipeline {
 protected:
  void SetUp() override {
    Pipeline::SetUp();
    generate("src/NODELIST.123", "200K", 11);
    generate("src/NODELIST.124", "200K", 12);
  }
  // The extract of zone 2 from the plain list.
  std::string plainExtract(const std::string& name) {
    TempDir plain;
    makeDirectory(plain / "in");
    makeDirectory(plain / "out");
    writeFile(plain / ("in/" + name), readFile(temp / ("src/" + name)));
    EXPECT_EQ(runKrelnl({"-Iin", "-Oout", "-Z2"}, plain.path).exitCode, 0);
    return readFile(plain / ("out/" + name));
  }
  std::vector<std::string> outputNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp / "out")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

TEST_F(Archives, TheMemberOfAZipOrLzhIsTheInput) {
  const struct {
    const char* label;
    std::string make;  // run in src/
    int exitCode;
    std::string output;  // the name the extract bears; empty for none
  } cases[] = {
      {"ZIP", "zip -q ../in/NODELIST.Z23 NODELIST.123", 0, "NODELIST.123"},
      {"ZIP, stored", "zip -q -Z store ../in/NODELIST.Z23 NODELIST.123", 0, "NODELIST.123"},
      {"ZIP, bzip2", "zip -q -Z bzip2 ../in/NODELIST.Z23 NODELIST.123", 0, "NODELIST.123"},
      {"lower case, in a folder",
       "mkdir -p d/e && cp NODELIST.123 d/e/nodelist.123 && zip -qr ../in/nodelist.z23 d", 0,
       "nodelist.123"},
      {"two members: the first", "zip -q ../in/NODELIST.Z24 NODELIST.124 NODELIST.123", 0,
       "NODELIST.124"},
      {"LZH", "lha -aq ../in/NODELIST.L23 NODELIST.123", 0, "NODELIST.123"},
      {"no nodelist among the members", "echo x > a.txt && zip -q ../in/NODELIST.Z23 a.txt", 1, ""},
      {"a member whose extension does not parse",
       "cp NODELIST.123 NODELIST.X1 && zip -q ../in/NODELIST.Z23 NODELIST.X1", 1, ""},
      {"no archive at all", "echo 'PK not really' > ../in/NODELIST.Z23", 1, ""},
      {"another archive letter", "zip -q ../in/NODELIST.A23 NODELIST.123", 1, ""},
  };
  for (const auto& c : cases) {
    shell("rm -rf in/* out/* && cd src && " + c.make);
    const CommandRun result = run({"-Z2", "--archives"});
    EXPECT_EQ(result.exitCode, c.exitCode) << c.label;
    if (c.output.empty()) {
      EXPECT_TRUE(outputNames().empty()) << c.label;
      continue;
    }
    EXPECT_EQ(outputNames(), std::vector<std::string>{c.output}) << c.label;
    const std::string source = c.output.ends_with("124") ? "NODELIST.124" : "NODELIST.123";
    EXPECT_EQ(readFile(temp / ("out/" + c.output)), plainExtract(source)) << c.label;
  }
  // Without the word an archive is no candidate.
  shell("rm -rf in/* out/* && cd src && zip -q ../in/NODELIST.Z23 NODELIST.123");
  EXPECT_EQ(run({"-Z2"}).exitCode, 1);
}

TEST_F(Archives, AMemberThatCannotBeReadKeepsThePreviousExtract) {
  shell(
      "cd src && zip -q good.zip NODELIST.123 && zip -q -P secret locked.zip NODELIST.123 && "
      "python3 -c \"import zipfile; zipfile.ZipFile('lzma.zip', 'w', zipfile.ZIP_LZMA)"
      ".write('NODELIST.123')\"");
  const std::string good = readFile(temp / "src/good.zip");
  std::string damaged = good;
  damaged[good.size() / 2] = static_cast<char>(damaged[good.size() / 2] ^ 0x55);
  const struct {
    const char* label;
    std::string archive;
    int exitCode;
  } cases[] = {
      {"damaged", damaged, 100},
      // A ZIP cut short has lost its central directory: it is no candidate.
      {"cut short", good.substr(0, good.size() * 2 / 3), 1},
      {"encrypted", readFile(temp / "src/locked.zip"), 100},
      // LZMA (like XZ and PPMd) takes the memory its header asks for: refused unread.
      {"packed by LZMA", readFile(temp / "src/lzma.zip"), 100},
  };
  for (const auto& c : cases) {
    shell("rm -rf in/*");
    writeFile(temp / "in/NODELIST.Z23", c.archive);
    writeFile(temp / "out/NODELIST.123", "previous\r\n");
    const CommandRun result = run({"-Z2", "--archives"});
    EXPECT_EQ(result.exitCode, c.exitCode) << c.label;
    if (c.exitCode == 100) {
      EXPECT_NE(result.standardOutput.find("Runtime error 100 at 0001:0002."), std::string::npos)
          << c.label;
    }
    EXPECT_EQ(outputNames(), std::vector<std::string>{"NODELIST.123"}) << c.label;
    EXPECT_EQ(readFile(temp / "out/NODELIST.123"), "previous\r\n") << c.label;
  }
}

TEST_F(Archives, APlainListAndAnArchiveOfOneIssueAreEqualCandidates) {
  shell(
      "cp src/NODELIST.123 in/ && cd src && zip -q ../in/NODELIST.Z23 NODELIST.123 && "
      "touch -d '2026-06-15 12:00' ../in/NODELIST.123 ../in/NODELIST.Z23");
  std::string firstListed;
  for (const auto& entry : std::filesystem::directory_iterator(temp / "in")) {
    firstListed = entry.path().filename().string();
    break;
  }
  makeDirectory(temp / "log");
  ASSERT_EQ(run({"-Z2", "--archives", "-Llog"}).exitCode, 0);
  const std::string log = readFile(temp / "log/Krel.Log");
  EXPECT_NE(log.find("input: " + temp.path + "/in/" + firstListed), std::string::npos) << log;
  // A later issue in an archive wins over the plain list.
  shell(
      "cd src && zip -q ../in/NODELIST.Z24 NODELIST.124 && touch -d '2026-06-15 12:00' "
      "../in/NODELIST.Z24");
  ASSERT_EQ(run({"-Z2", "--archives"}).exitCode, 0);
  EXPECT_EQ(readFile(temp / "out/NODELIST.124"), plainExtract("NODELIST.124"));
}

TEST_F(Archives, ALargeMemberIsReadInConstantMemory) {
  generate("src/NODELIST.200", "256M", 3);
  shell("cd src && zip -q -1 ../in/NODELIST.Z00 NODELIST.200 && rm NODELIST.200");
  const auto [exitCode, peakKiB] =
      runKrelnlForMemory({"-Iin", "-Oout", "-Z2", "-R20", "--archives", "--check-crc"}, temp.path);
  EXPECT_EQ(exitCode, 0);
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own memory would hide what the program takes.
  EXPECT_LE(peakKiB, 8 * 1024) << "peak resident memory in KiB";
#endif
}

// --- sound inputs (POSIX only: FIFOs and symbolic links) ---

TEST_F(Archives, AMemberIsReadUntilTheLibrarySaysItEnded) {
  // The packed data of the list crosses the 2 MiB offset behind a member of random bytes.
  generate("src/NODELIST.122", "600K", 13);
  shell(
      "cd src && head -c 2047000 /dev/urandom > AAA.BIN && "
      "lha a ../in/NODELIST.L22 AAA.BIN NODELIST.122 >/dev/null");
  for (const std::string zone : {"1", "2", "3"}) {
    shell("rm -rf out/*");
    const CommandRun result = run({"-Z" + zone, "--archives", "--check-crc"});
    TempDir plain;
    makeDirectory(plain / "in");
    makeDirectory(plain / "out");
    writeFile(plain / "in/NODELIST.122", readFile(temp / "src/NODELIST.122"));
    const CommandRun expected = runKrelnl({"-Iin", "-Oout", "-Z" + zone}, plain.path);
    EXPECT_EQ(result.exitCode, expected.exitCode) << "zone " << zone;
    EXPECT_TRUE(readFile(temp / "out/NODELIST.122") == readFile(plain / "out/NODELIST.122"))
        << "zone " << zone;
  }
  // A single member of 12 MB.
  generate("src/NODELIST.121", "12M", 14);
  shell("rm -rf in/* out/* && cd src && lha a ../in/NODELIST.L21 NODELIST.121 >/dev/null");
  EXPECT_EQ(run({"-Z2", "--archives", "--check-crc"}).exitCode, 0);
  EXPECT_TRUE(readFile(temp / "out/NODELIST.121") == plainExtract("NODELIST.121"));
  // A deflated member whose data starts a few bytes before the 2 MiB offset.
  for (const int before : {1, 5, 10}) {
    shell("rm -rf in/* out/*");
    shell(
        "cd src && python3 -c \"import os, zipfile; z = zipfile.ZipFile('../in/NODELIST.Z23', "
        "'w'); z.writestr(zipfile.ZipInfo('R'), os.urandom(2097079 - " +
        std::to_string(before) +
        ")); z.write('NODELIST.123', compress_type=zipfile.ZIP_DEFLATED); z.close()\"");
    EXPECT_EQ(run({"-Z2", "--archives", "--check-crc"}).exitCode, 0) << before << " bytes before";
    EXPECT_TRUE(readFile(temp / "out/NODELIST.123") == plainExtract("NODELIST.123"))
        << before << " bytes before";
  }
}

TEST_F(Archives, MembersOfEveryKindAreSeenRightly) {
  const struct {
    const char* label;
    std::string make;  // run in src/, beside a plain in/NODELIST.123
  } cases[] = {
      // A streaming zipper writes the sizes and the CRC after the data.
      {"a bzip2 member with a data descriptor",
       "zip -q -Z bzip2 - NODELIST.124 | cat > ../in/NODELIST.Z24"},
      {"a symbolic link as a member",
       "ln -s /etc/passwd NODELIST.125 && zip -q -y ../in/NODELIST.Z25 NODELIST.125"},
      {"a directory as a member", "mkdir NODELIST.126 && zip -q ../in/NODELIST.Z26 NODELIST.126"},
      // Its central directory would be read whole into memory.
      {"a ZIP of more than 10,000 entries",
       "python3 -c \"import zipfile; z = zipfile.ZipFile('../in/NODELIST.Z28', 'w'); "
       "[z.writestr('e%d' % i, '') for i in range(10000)]; "
       "z.write('NODELIST.123', 'NODELIST.128'); z.close()\""},
      // Never opened, so never waited for.
      {"a FIFO with an archive's name", "mkfifo ../in/NODELIST.Z27"},
  };
  for (const auto& c : cases) {
    shell(
        "rm -rf in/* out/* src/NODELIST.125 src/NODELIST.126 && cp src/NODELIST.123 in/ && cd src "
        "&& " +
        c.make);
    const std::string wanted =
        c.make.find("124") != std::string::npos ? "NODELIST.124" : "NODELIST.123";
    const CommandRun result = runProgram(
        "/usr/bin/timeout", {"20", KRELNL_BINARY, "-Iin", "-Oout", "-Z2", "--archives"}, temp.path);
    EXPECT_EQ(result.exitCode, 0) << c.label;
    EXPECT_EQ(outputNames(), std::vector<std::string>{wanted}) << c.label;
    EXPECT_TRUE(readFile(temp / ("out/" + wanted)) == plainExtract(wanted)) << c.label;
  }
}

TEST_F(Archives, NothingThatIsReadIsWritten) {
  shell("cd src && zip -q ../zipped.zip NODELIST.123");
  makeDirectory(temp / "cmt");
  makeDirectory(temp / "log");
  const struct {
    const char* label;
    std::string link;  // made a link to the input
    std::vector<std::string> words;
    std::string report;
  } writers[] = {
      {"the output", "out/NODELIST.123", {}, "Runtime error 005 at 0002:0001."},
      {"the comments file", "cmt/Nodelist.Cmt", {"-Ccmt"}, "Runtime error 005 at 0003:0001."},
      {"the log", "log/Krel.Log", {"-Llog"}, "Runtime error 005 at 0004:0001."},
  };
  const struct {
    const char* label;
    std::string input;
    std::string bytes;
  } inputs[] = {
      {"a plain input", "in/NODELIST.123", readFile(temp / "src/NODELIST.123")},
      {"an archive", "in/NODELIST.Z23", readFile(temp / "zipped.zip")},
  };
  for (const auto& writer : writers) {
    for (const auto& input : inputs) {
      shell("rm -rf in/* out/* cmt/* log/*");
      writeFile(temp / input.input, input.bytes);
      ASSERT_EQ(symlink(("../" + input.input).c_str(), (temp / writer.link).c_str()), 0);
      std::vector<std::string> words = writer.words;
      words.insert(words.end(), {"-Z2", "--archives"});
      const CommandRun result = run(words);
      EXPECT_EQ(result.exitCode, 5) << writer.label << ", " << input.label;
      EXPECT_NE(result.standardOutput.find(writer.report), std::string::npos)
          << writer.label << ", " << input.label << ": " << result.standardOutput;
      EXPECT_EQ(readFile(temp / input.input), input.bytes) << writer.label << ", " << input.label;
    }
  }
}

}  // namespace
