// SPDX-License-Identifier: MIT
// The built krelnl on nodelists read from the archives they are distributed in, on every
// host: the archives are made with the host's zip, lha and Python (which a Windows build's
// tests under wine start as well), the extracts compared with those of the plain lists.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string_view>

#include "process_runner.h"
#include "work_directory.h"

namespace {

#ifdef _WIN32
constexpr bool kMeasuredAlone = true;
constexpr bool kStandardErrorCaptured = false;  // the tests' runner under wine keeps it
#else
constexpr bool kMeasuredAlone = std::string_view(KRELNL_LAUNCHER).empty();
constexpr bool kStandardErrorCaptured = true;
#endif

class Archives : public WorkDirectoryTest {
 protected:
  void SetUp() override {
    WorkDirectoryTest::SetUp();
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
      {"ZIP64", "zip -q -fz ../in/NODELIST.Z23 NODELIST.123", 0, "NODELIST.123"},
      {"lower case, in a folder",
       "mkdir -p d/e && cp NODELIST.123 d/e/nodelist.123 && zip -qr ../in/nodelist.z23 d", 0,
       "nodelist.123"},
      {"two members: the first", "zip -q ../in/NODELIST.Z24 NODELIST.124 NODELIST.123", 0,
       "NODELIST.124"},
      {"LZH", "lha -aq ../in/NODELIST.L23 NODELIST.123", 0, "NODELIST.123"},
      {"no nodelist among the members", "echo x > a.txt && zip -q ../in/NODELIST.Z23 a.txt", 1, ""},
      {"a member whose extension does not parse",
       "cp NODELIST.123 NODELIST.X1 && zip -q ../in/NODELIST.Z23 NODELIST.X1", 1, ""},
      // A regular file with an archive's name that is none is a fault, not nothing.
      {"no archive at all", "echo 'PK not really' > ../in/NODELIST.Z23", 100, ""},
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
      "zip -q -fz - NODELIST.123 | cat > wrapped.zip && "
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
      // A ZIP cut short has lost its central directory: it cannot be read as an archive.
      {"cut short", good.substr(0, good.size() * 2 / 3), 100},
      {"encrypted", readFile(temp / "src/locked.zip"), 100},
      // LZMA (like XZ and PPMd) takes the memory its header asks for: refused unread.
      {"packed by LZMA", readFile(temp / "src/lzma.zip"), 100},
      // Its directory's offset is 0xffffffff without ZIP64's records: it would run past
      // the end record, which libarchive's own check lets through.
      {"a directory past its end", readFile(temp / "src/wrapped.zip"), 100},
  };
  for (const auto& c : cases) {
    shell("rm -rf in/*");
    writeFile(temp / "in/NODELIST.Z23", c.archive);
    writeFile(temp / "out/NODELIST.123", "previous\r\n");
    const CommandRun result = run({"-Z2", "--archives"});
    EXPECT_EQ(result.exitCode, c.exitCode) << c.label;
    EXPECT_EQ(outputNames(), std::vector<std::string>{"NODELIST.123"}) << c.label;
    EXPECT_EQ(readFile(temp / "out/NODELIST.123"), "previous\r\n") << c.label;
    if (c.exitCode != 100) continue;
    EXPECT_NE(result.standardOutput.find("Runtime error 100 at 0001:0002."), std::string::npos)
        << c.label;
    if (kStandardErrorCaptured) {
      // No member is known of an archive that cannot be read as one.
      const bool unread = c.label == std::string_view("cut short") ||
                          c.label == std::string_view("a directory past its end");
      const std::string member = unread ? "" : "NODELIST.123 in ";
      EXPECT_EQ(result.standardError, "krelnl: cannot read " + member + temp / "in" +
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

// An archived list is dated by its member's header, as a plain one is: the new year's
// list in a ZIP beside last year's plain list, whatever their time stamps say.
TEST_F(Archives, AnArchivedCandidateIsDatedByItsMembersHeader) {
  const std::string fixtures = NODEDIFF_FIXTURES;
  // The archive's and the plain list's time stamps: the same year, and the wrong years.
  for (const auto& [archive, plain] : {std::pair{"2027-01-02 12:00", "2027-01-02 12:00"},
                                       std::pair{"2026-01-02 12:00", "2027-01-02 12:00"}}) {
    shell("rm -rf in/* out/* && cp '" + fixtures + "/tqwnet.360' '" + fixtures +
          "/tqwnet.002' in/ && cd in && zip -q -m tqwnet.Z02 tqwnet.002 && touch -d '" + archive +
          "' tqwnet.Z02 && touch -d '" + plain + "' tqwnet.360");
    const CommandRun result = run({"-Z1337", "--archives", "--list=tqwnet"});
    EXPECT_EQ(result.exitCode, 0) << archive << result.standardOutput;
    EXPECT_EQ(outputNames(), std::vector<std::string>{"tqwnet.002"}) << archive;
  }
}

TEST_F(Archives, ALargeMemberIsReadInConstantMemory) {
  generate("src/NODELIST.200", "256M", 3);
  shell("cd src && zip -q -1 ../in/NODELIST.Z00 NODELIST.200 && rm NODELIST.200");
  const auto [exitCode, peakKiB] =
      runKrelnlForMemory({"-Iin", "-Oout", "-Z2", "-R20", "--archives", "--check-crc"}, temp.path);
  EXPECT_EQ(exitCode, 0);
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own memory would hide what the program takes, and so would qemu-user's
  // (wine measures the program alone, and on POSIX a small process between does).
  if (kMeasuredAlone) {
    EXPECT_LE(peakKiB, 8 * 1024) << "peak resident memory in KiB";
  }
#endif
}

// --- sound inputs ---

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

#ifndef _WIN32
// --- sound inputs that wine cannot show (FIFOs and symbolic links), counted apart ---

class PosixArchives : public Archives {};

TEST_F(PosixArchives, MembersOfEveryKindAreSeenRightly) {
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
    // Bounded: a run that waited for the FIFO would be ended, and fail.
    std::vector<std::string> timed = {"20"};
    std::istringstream launcher(KRELNL_LAUNCHER);
    for (std::string word; launcher >> word;) timed.push_back(word);
    timed.insert(timed.end(), {KRELNL_BINARY, "-Iin", "-Oout", "-Z2", "--archives"});
    const CommandRun result = runProgram("/usr/bin/timeout", timed, temp.path);
    EXPECT_EQ(result.exitCode, 0) << c.label;
    EXPECT_EQ(outputNames(), std::vector<std::string>{wanted}) << c.label;
    EXPECT_TRUE(readFile(temp / ("out/" + wanted)) == plainExtract(wanted)) << c.label;
  }
}

TEST_F(PosixArchives, NothingThatIsReadIsWritten) {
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
#endif

#if defined(ARCHIVE_MODULE_NAME)
// The archive readers live in a module that the program loads only for --archives: beside
// the program in the build tree, in the library folder relative to it when installed
// (POSIX hosts alone: the Windows program links them in).
TEST_F(PosixArchives, TheArchiveReadersAreLoadedFromBesideOrBelowTheProgram) {
  const std::string module = ARCHIVE_MODULE_NAME;
  const std::string built = std::filesystem::path(KRELNL_BINARY).parent_path().string();
  const std::string installed = "usr/" + std::string(ARCHIVE_MODULE_DIR);
  // The program tells its folder with its links resolved.
  const std::string real = std::filesystem::canonical(temp.path).string();
  shell("cd src && zip -q ../in/NODELIST.Z23 NODELIST.123");
  const std::string expected = plainExtract("NODELIST.123");
  const struct {
    const char* label;
    std::string layout;  // made in bin/ and usr/; the program run is bin/krelnl
    int exitCode;
    std::string failure;  // the start of the reason; empty for a run that reads the ZIP
  } cases[] = {
      {"installed",
       "mkdir -p " + installed + " && cp '" + built + "/krelnl' bin/ && cp '" + built + "/" +
           module + "' " + installed + "/ && mv bin usr/",
       0, ""},
      {"the program reached through a link", "ln -s '" + built + "/krelnl' bin/krelnl", 0, ""},
      {"no module", "cp '" + built + "/krelnl' bin/", 100,
       "the archive readers cannot be loaded: "},
      {"not a module", "cp '" + built + "/krelnl' bin/ && echo 'not ELF' > bin/" + module, 100,
       "the archive readers cannot be loaded: "},
      {"an empty module", "cp '" + built + "/krelnl' bin/ && : > bin/" + module, 100,
       "the archive readers cannot be loaded: "},
  };
  for (const auto& c : cases) {
    shell("rm -rf bin usr out/* && mkdir -p bin usr && " + c.layout);
    const std::string program =
        c.label == std::string_view("installed") ? "usr/bin/krelnl" : "bin/krelnl";
    const auto runIt = [&](const std::string& words) {
      return runProgram("/bin/sh", {"-c", KRELNL_LAUNCHER " " + program + " -Iin -Oout " + words},
                        temp.path);
    };
    const CommandRun result = runIt("-Z2 --archives");
    EXPECT_EQ(result.exitCode, c.exitCode) << c.label << result.standardError;
    if (c.exitCode == 0) {
      EXPECT_EQ(readFile(temp / "out/NODELIST.123"), expected) << c.label;
      continue;
    }
    EXPECT_TRUE(outputNames().empty()) << c.label;
    EXPECT_NE(result.standardOutput.find("Runtime error 100 at 0001:0002."), std::string::npos)
        << c.label;
    // The module's file by the path that was tried: beside the program where one is there.
    const std::string tried = c.label == std::string_view("no module")
                                  ? real + "/" + std::string(ARCHIVE_MODULE_DIR)
                                  : real + "/bin";
    EXPECT_EQ(result.standardError.rfind(
                  "krelnl: cannot read " + tried + "/" + module + ": " + c.failure, 0),
              0U)
        << c.label << ": " << result.standardError;
    EXPECT_TRUE(result.standardError.ends_with(" (exit 100)\n")) << c.label;
    // A run that reads no archive needs no module.
    shell("rm -f in/NODELIST.Z23 && cp src/NODELIST.123 in/");
    EXPECT_EQ(runIt("-Z2").exitCode, 0) << c.label;
    shell("rm -f in/NODELIST.123 && cd src && zip -q ../in/NODELIST.Z23 NODELIST.123");
  }
}
#endif

}  // namespace
