// SPDX-License-Identifier: MIT
// The built krelnl.exe on Windows paths: drive letters, the root of the drive, mixed
// separators, letter case, names beyond ASCII and beyond 260 characters, files held open
// by another process, and the failures with their numbers.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "file_failure_cases.h"
#include "host/windows_host.h"
#include "nodelist_text.h"
#include "process_runner.h"

namespace {

const std::string kSample = sampleNodelist();
const std::string kZoneThree =
    crlf({";A Sample nodelist for day number 123", ";", "Zone,3,GammaGate,...",
          ",1,GammaHelper,...", ";", "Region,30,GammaThirty,...", ";",
          "Host,300,NetThreeHundred,...", ",1,LastBoard,...", ";"});

// The native form of a test path: drive letter and backslashes.
std::string native(const std::string& path) {
  return std::filesystem::path(path).make_preferred().string();
}

// A directory and file made through the host's long form, where the C++ library's own
// calls stop at 260 characters.
void makeLongDirectory(const std::string& path) {
  ::CreateDirectoryW(host::hostWidePath(path).c_str(), nullptr);
}
void writeLongFile(const std::string& path, const std::string& bytes) {
  const HANDLE file = ::CreateFileW(host::hostWidePath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}
std::string readLongFile(const std::string& path) {
  const HANDLE file = ::CreateFileW(host::hostWidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes(1 << 16, '\0');
  DWORD got = 0;
  ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  ::CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

class WindowsCli : public testing::Test {
 protected:
  TempDir temp;
  void SetUp() override {
    makeDirectory(temp / "in");
    makeDirectory(temp / "out");
    writeFile(temp / "in/NODELIST.123", kSample);
  }
  void TearDown() override {
    EXPECT_EQ(readFile(temp / "in/NODELIST.123"), kSample) << "the input nodelist changed";
  }
};

TEST_F(WindowsCli, DriveLettersAndEitherSeparator) {
  const std::string in = native(temp / "in");
  ASSERT_EQ(in[1], ':') << in;
  std::string mixed = in;
  std::replace(mixed.begin(), mixed.end(), '\\', '/');
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-Z3", "-I" + in, "-O" + native(temp / "out")},
        std::vector<std::string>{"-Z3", "-I" + mixed + "\\", "-Oout/"},
        std::vector<std::string>{"-Z3", "-I" + in.substr(2), "-O.\\out"}}) {
    std::filesystem::remove(temp / "out/NODELIST.123");
    const CommandRun result = runKrelnl(words, temp.path);
    EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(words);
    EXPECT_EQ(readFile(temp / "out/NODELIST.123"), kZoneThree) << testing::PrintToString(words);
  }
}

TEST_F(WindowsCli, HelpSpeaksWindowsAndTheLogEndsItsLinesWithCrLf) {
  const CommandRun help = runKrelnl({"--help"}, temp.path);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.standardOutput, readFile(GOLDEN_DIR "/help_windows.txt"));
  EXPECT_EQ(runKrelnl({"-Z3", "-Iin", "-Oout", "-Lout"}, temp.path).exitCode, 0);
  const std::string log = readFile(temp / "out/Krel.Log");
  EXPECT_NE(log.find(" run: -Z3 -Iin -Oout -Lout\r\n"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with(" (exit code 0)\r\n")) << log;
  for (size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1)) {
    EXPECT_EQ(log[at - 1], '\r') << log;
  }
}

// A batch file's log gets the program's lines as it gets cmd's own: CR LF each (the
// failure reports above too).
TEST_F(WindowsCli, EveryLineTheProgramWritesEndsWithCrLf) {
  writeFile(temp / "krel.words", "-Z3 -Iin -Oout\r\n");
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"--help"}, {"--version"}, {"@krel.words", "--version"}}) {
    const std::string text = runKrelnl(words, temp.path).standardOutput;
    EXPECT_TRUE(text.ends_with("\r\n")) << testing::PrintToString(words) << text;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      EXPECT_EQ(text[at - 1], '\r') << testing::PrintToString(words);
    }
  }
  EXPECT_EQ(runKrelnl({"@krel.words"}, temp.path).exitCode, 0);
}

TEST_F(WindowsCli, ABackslashAloneIsTheRootOfTheCurrentDrive) {
  // A day number of this process's own, so that no other run's file is touched, and alone
  // in its directory, so that it is the one chosen.
  const std::string name = "NODELIST." + std::to_string(100 + ::GetCurrentProcessId() % 266);
  makeDirectory(temp / "own");
  writeFile(temp / ("own/" + name), kSample);
  const std::string root = native(temp.path).substr(0, 3);  // "C:\"
  const CommandRun result = runKrelnl({"-Z3", "-Iown", "-O\\"}, temp.path);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(readFile(root + name), kZoneThree);
  std::filesystem::remove(root + name);
}

TEST_F(WindowsCli, DirectoriesEqualButForLetterCaseAreRefused) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-Z3", "-Iin", "-OIN"},
        std::vector<std::string>{"-Z3", "-I" + native(temp / "in"), "-O" + native(temp / "IN")},
        std::vector<std::string>{"-Z3", "-Iin", "-Oout\\..\\In"}}) {
    const CommandRun result = runKrelnl(words, temp.path);
    EXPECT_EQ(result.exitCode, 2) << testing::PrintToString(words);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp / "in"), {}), 1);
}

TEST_F(WindowsCli, NamesBeyondAsciiGoThereAndBack) {
  const std::string in = temp / "Eingänge ÄÖÜ";
  const std::string out = temp / "Ausgabe ß 日本";
  makeLongDirectory(in);
  makeLongDirectory(out);
  writeLongFile(in + "/NODELIST.123", kSample);
  const CommandRun result = runKrelnl({"-Z3", "-I" + in, "-O" + out, "-L" + out}, temp.path);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(readLongFile(out + "/NODELIST.123"), kZoneThree);
  // The log holds the names in UTF-8.
  const std::string log = readLongFile(out + "/Krel.Log");
  EXPECT_NE(log.find("Ausgabe ß 日本\\NODELIST.123"), std::string::npos) << log;
}

TEST_F(WindowsCli, PathsLongerThanTheClassicLimitWork) {
  std::string deep = native(temp.path);
  while (deep.size() < 300) {
    deep += "\\" + std::string(40, 'd');
    makeLongDirectory(deep);
  }
  makeLongDirectory(deep + "\\in");
  makeLongDirectory(deep + "\\out");
  writeLongFile(deep + "\\in\\NODELIST.123", kSample);
  const CommandRun result =
      runKrelnl({"-Z3", "-I" + deep + "\\in", "-O" + deep + "\\out"}, temp.path);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(readLongFile(deep + "\\out\\NODELIST.123"), kZoneThree);
  // The deep tree goes by the host's long form: the C++ library stops at 260 characters.
  ::DeleteFileW(host::hostWidePath(deep + "\\in\\NODELIST.123").c_str());
  ::DeleteFileW(host::hostWidePath(deep + "\\out\\NODELIST.123").c_str());
  ::RemoveDirectoryW(host::hostWidePath(deep + "\\in").c_str());
  ::RemoveDirectoryW(host::hostWidePath(deep + "\\out").c_str());
  for (; deep.size() > native(temp.path).size(); deep.resize(deep.find_last_of('\\'))) {
    ::RemoveDirectoryW(host::hostWidePath(deep).c_str());
  }
}

TEST_F(WindowsCli, TheProgramsManifestTakesLongPaths) {
  // Read as Windows reads it at the start: resource 1 of the manifests.
  const HMODULE program =
      ::LoadLibraryExW(host::widen(KRELNL_BINARY).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr);
  const HRSRC found = ::FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const std::string manifest(
      static_cast<const char*>(::LockResource(::LoadResource(program, found))),
      ::SizeofResource(program, found));
  ::FreeLibrary(program);
  EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos)
      << manifest;
}

TEST_F(WindowsCli, AListHeldOpenByAnotherProcessIsASharingViolation) {
  const HANDLE held = ::CreateFileW(host::widen(temp / "in/NODELIST.123").c_str(), GENERIC_READ, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const CommandRun result = runKrelnl({"-Z3", "-Iin", "-Oout"}, temp.path);
  ::CloseHandle(held);
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(result.standardOutput, "Runtime error 005 at 0001:0001.\r\n");
  EXPECT_FALSE(fileExists(temp / "out/NODELIST.123"));
}

TEST_F(WindowsCli, FileFailuresEndWithTheirNumber) {
  std::vector<FileFailureCase> cases = sharedFileFailureCases();
  cases.insert(cases.end(), {{"a read-only previous extract",
                              {"-Z1", "-Iin", "-Oout4"},
                              [](const TempDir& t) {
                                makeDirectory(t / "out4");
                                writeFile(t / "out4/NODELIST.123", "kept");
                                ::SetFileAttributesW(host::widen(t / "out4/NODELIST.123").c_str(),
                                                     FILE_ATTRIBUTE_READONLY);
                              },
                              "Runtime error 005 at 0002:0001.\n"}});
  expectFileFailures(temp, cases);
  // A directory named like a list is no list: passed over, never opened.
  makeDirectory(temp / "out5");
  makeDirectory(temp / "in2/NODELIST.123");
  const CommandRun directory = runKrelnl({"-Z1", "-Iin2", "-Oout5"}, temp.path);
  EXPECT_EQ(directory.exitCode, 1);
  EXPECT_EQ(directory.standardOutput, "");
  EXPECT_EQ(readFile(temp / "out4/NODELIST.123"), "kept");
  ::SetFileAttributesW(host::widen(temp / "out4/NODELIST.123").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsCli, AReplacedExtractTakesThePlaceOfThePreviousOne) {
  writeFile(temp / "out/NODELIST.123", "last week's extract\r\n");
  EXPECT_EQ(runKrelnl({"-Z3", "-Iin", "-Oout", "-Cout"}, temp.path).exitCode, 0);
  EXPECT_EQ(readFile(temp / "out/NODELIST.123"), kZoneThree);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(temp / "out")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NODELIST.123", "Nodelist.Cmt"}));
  // A selection that is not there keeps the previous extract, and leaves no other file.
  EXPECT_EQ(runKrelnl({"-Z9", "-Iin", "-Oout", "-Cout"}, temp.path).exitCode, 3);
  EXPECT_EQ(readFile(temp / "out/NODELIST.123"), kZoneThree);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp / "out"), {}), 2);
}

TEST_F(WindowsCli, BothFilesTakeTheirNamesOrNeither) {
  // A mailer holds the comments file open without delete sharing: it cannot take its name,
  // and the output gets its previous bytes back.
  makeDirectory(temp / "cmt");
  writeFile(temp / "out/NODELIST.123", "last week's extract\r\n");
  writeFile(temp / "cmt/Nodelist.Cmt", "last week's comments\r\n");
  const HANDLE held =
      ::CreateFileW(host::hostWidePath(temp / "cmt/Nodelist.Cmt").c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const CommandRun run = runKrelnl({"-Z3", "-Iin", "-Oout", "-Ccmt"}, temp.path);
  ::CloseHandle(held);
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_EQ(run.standardOutput, "Runtime error 005 at 0003:0004.\r\n");
  EXPECT_EQ(readFile(temp / "out/NODELIST.123"), "last week's extract\r\n");
  EXPECT_EQ(readFile(temp / "cmt/Nodelist.Cmt"), "last week's comments\r\n");
  for (const char* directory : {"out", "cmt"}) {
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp / directory), {}), 1)
        << directory;
  }
}

}  // namespace
