// SPDX-License-Identifier: MIT
// The built krelnl on nodelists read from the archives they are distributed in, on every
// host: the archives are made with the host's zip, lha and Python (which a Windows build's
// tests under wine start as well), the extracts compared with those of the plain lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "process_runner.h"

namespace {

#ifdef _WIN32
constexpr bool kMeasuredAlone = true;
constexpr bool kStandardErrorCaptured = false;  // the tests' runner under wine keeps it
#else
constexpr bool kMeasuredAlone = std::string_view(KRELNL_LAUNCHER).empty();
constexpr bool kStandardErrorCaptured = true;
#endif

class Archives : public testing::Test {
 protected:
  TempDir temp;
  void SetUp() override {
    makeDirectory(temp / "in");
    makeDirectory(temp / "out");
    makeDirectory(temp / "src");
    generate("src/NODELIST.123", "200K", 11);
    generate("src/NODELIST.124", "200K", 12);
  }
  CommandRun run(std::vector<std::string> arguments) {
    arguments.push_back("-Iin");
    arguments.push_back("-Oout");
    return runKrelnl(arguments, temp.path);
  }
  // Runs a shell command of the host in the work directory; the test fails when it does.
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
  } cases[] = {
      {"damaged", damaged},
      {"cut short", good.substr(0, good.size() * 2 / 3)},
      {"encrypted", readFile(temp / "src/locked.zip")},
      // LZMA (like XZ and PPMd) takes the memory its header asks for: refused unread.
      {"packed by LZMA", readFile(temp / "src/lzma.zip")},
  };
  for (const auto& c : cases) {
    shell("rm -rf in/*");
    writeFile(temp / "in/NODELIST.Z23", c.archive);
    writeFile(temp / "out/NODELIST.123", "previous\r\n");
    const CommandRun result = run({"-Z2", "--archives"});
    EXPECT_EQ(result.exitCode, 100) << c.label;
    EXPECT_NE(result.standardOutput.find("Runtime error 100 at 0001:0002."), std::string::npos)
        << c.label;
    EXPECT_EQ(outputNames(), std::vector<std::string>{"NODELIST.123"}) << c.label;
    EXPECT_EQ(readFile(temp / "out/NODELIST.123"), "previous\r\n") << c.label;
    if (kStandardErrorCaptured) {
      EXPECT_EQ(result.standardError, "krelnl: cannot read NODELIST.123 in " + temp / "in" +
                                          "/NODELIST.Z23" +
                                          ": the member is damaged, cut short or cannot be "
                                          "unpacked (exit 100)\n")
          << c.label;
    }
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
  // The input by its absolute path, in the host's own form.
  const std::string input =
      std::filesystem::path(temp / ("in/" + firstListed)).make_preferred().string();
  EXPECT_NE(log.find("input: " + input), std::string::npos) << log;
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
  // The sanitizers' own memory would hide what the program takes, and so would qemu-user's
  // (wine measures the program alone).
  if (kMeasuredAlone) {
    EXPECT_LE(peakKiB, 8 * 1024) << "peak resident memory in KiB";
  }
#endif
}

}  // namespace
