// SPDX-License-Identifier: MIT
// The built krelnl with --diffs on a real network's week (its list of day 360 and the diff
// to day 002), where a file that the run writes is a link to another file of the run: no
// file loses its bytes, and the run ends at the file that would have been written through.
// Links are POSIX's own.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "process_runner.h"
#include "work_directory.h"

namespace {

std::string fixture(const std::string& name) {
  return readFile(std::string(NODEDIFF_FIXTURES) + "/" + name);
}

// The files of the run, by the part they play, as names in the work directory.
enum class Part { input, archive, diff, output, comments, log, result };

const std::map<Part, std::string> kNames = {
    {Part::input, "in/NODELIST.360"},  {Part::archive, "in/NODELIST.Z60"},
    {Part::diff, "in/NODEDIFF.002"},   {Part::output, "out/NODELIST.002"},
    {Part::comments, "Nodelist.Cmt"},  {Part::log, "Krel.Log"},
    {Part::result, "in/NODELIST.002"},
};

class Guarded : public WorkDirectoryTest {
 protected:
  // The week as a sysop keeps it: the list (or its ZIP), the diff, last week's extract
  // of that day, a comments file, a log with its history and last year's list of day 002.
  void makeWeek(bool archived) {
    for (const auto& [part, name] : kNames) std::filesystem::remove(temp / name);
    std::filesystem::remove_all(temp / "in");
    std::filesystem::remove_all(temp / "out");
    makeDirectory(temp / "in");
    makeDirectory(temp / "out");
    if (archived) {
      writeFile(temp / "src/NODELIST.360", fixture("tqwnet.360"));
      shell("cd src && zip -q ../in/NODELIST.Z60 NODELIST.360");
    } else {
      writeFile(temp / "in/NODELIST.360", fixture("tqwnet.360"));
    }
    writeFile(temp / "in/NODEDIFF.002", fixture("tqwnet.d02"));
    writeFile(temp / "out/NODELIST.002", "last week's extract\r\n");
    writeFile(temp / "Nodelist.Cmt", "last week's comments\r\n");
    writeFile(temp / "Krel.Log", "the log's history\n");
    writeFile(temp / "in/NODELIST.002", "last year's list\r\n");
    // Stamped with the week's year: none of them is a list of a later year than the
    // week's own (which its header dates), so the list of day 360 stays the newest.
    shell("touch -d '2025-12-26 06:00' in/* out/* Nodelist.Cmt Krel.Log");
  }
  // Makes the name of `from` a link to the file of `to`.
  void link(Part from, Part to, bool symbolic) {
    const std::string name = temp / kNames.at(from);
    const std::string target = temp / kNames.at(to);
    std::filesystem::remove(name);
    ASSERT_EQ(
        symbolic ? ::symlink(target.c_str(), name.c_str()) : ::link(target.c_str(), name.c_str()),
        0)
        << name;
  }
  std::map<std::string, std::string> contents() {
    std::map<std::string, std::string> found;
    for (const auto& [part, name] : kNames) {
      if (fileExists(temp / name)) found[name] = readFile(temp / name);
    }
    return found;
  }
  CommandRun runWeek(bool archived) {
    std::vector<std::string> words = {"-Z1337", "--diffs", "-C.", "-L."};
    if (archived) words.push_back("--archives");
    return run(words);
  }
};

// Every file the run writes as a symbolic and as a hard link to every other file of the run.
TEST_F(Guarded, NoFileOfTheRunIsWrittenThroughAnother) {
  const char* const kDoesNotApply = "";  // exit 9: the result's name is refused
  const struct {
    Part written;
    Part other;
    const char* symbolic;  // the report that ends the run, or "" for exit 9
    const char* hard;
  } cases[] = {
      {Part::result, Part::input, kDoesNotApply, kDoesNotApply},
      {Part::result, Part::archive, kDoesNotApply, kDoesNotApply},
      {Part::result, Part::diff, kDoesNotApply, kDoesNotApply},
      {Part::result, Part::output, kDoesNotApply, "0006:0001"},
      {Part::result, Part::comments, kDoesNotApply, "0006:0001"},
      {Part::result, Part::log, kDoesNotApply, "0006:0001"},
      {Part::output, Part::input, "0002:0001", "0002:0001"},
      {Part::output, Part::archive, "0002:0001", "0002:0001"},
      {Part::output, Part::diff, "0002:0001", "0002:0001"},
      // The comments file is the one that would be written to the output's file.
      {Part::output, Part::comments, "0003:0001", "0003:0001"},
      {Part::output, Part::log, "0002:0001", "0002:0001"},
      // A hard link of the two names is one file, refused at the first of them made.
      {Part::output, Part::result, "0002:0001", "0006:0001"},
      {Part::comments, Part::input, "0003:0001", "0003:0001"},
      {Part::comments, Part::archive, "0003:0001", "0003:0001"},
      {Part::comments, Part::diff, "0003:0001", "0003:0001"},
      {Part::comments, Part::output, "0003:0001", "0003:0001"},
      {Part::comments, Part::log, "0003:0001", "0003:0001"},
      {Part::comments, Part::result, "0003:0001", "0006:0001"},
      // A log that is a file read: no record, as it would be appended to what is read.
      {Part::log, Part::input, "0004:0001", "0004:0001"},
      {Part::log, Part::archive, "0004:0001", "0004:0001"},
      {Part::log, Part::diff, "0004:0001", "0004:0001"},
      {Part::log, Part::output, "0002:0001", "0002:0001"},
      {Part::log, Part::comments, "0003:0001", "0003:0001"},
      {Part::log, Part::result, "0006:0001", "0006:0001"},
  };
  const bool zip = canRunHostPrograms() && fileExists("/usr/bin/zip");
  for (const auto& c : cases) {
    const bool archived = c.other == Part::archive;
    if (archived && !zip) continue;
    for (const bool symbolic : {true, false}) {
      const std::string label = kNames.at(c.written) + (symbolic ? " -> " : " = ") +
                                kNames.at(c.other) + (archived ? " (--archives)" : "");
      SCOPED_TRACE(label);
      makeWeek(archived);
      link(c.written, c.other, symbolic);
      const std::map<std::string, std::string> before = contents();
      const CommandRun result = runWeek(archived);
      const std::string report = symbolic ? c.symbolic : c.hard;
      if (report.empty()) {
        EXPECT_EQ(result.exitCode, 9) << result.standardError;
        const std::string why = symbolic ? "NODELIST.002 is a symbolic link" : "read in this run";
        EXPECT_NE(result.standardError.find(why), std::string::npos) << result.standardError;
      } else {
        EXPECT_EQ(result.exitCode, 5) << result.standardError;
        EXPECT_EQ(result.standardOutput, "Runtime error 005 at " + report + ".\n");
      }
      // No file lost its bytes: the log's file may only have grown by this run's record, and
      // the result's own name may hold the new list (a result kept before the cut was refused).
      const std::string log = temp / kNames.at(Part::log);
      const std::string made = temp / kNames.at(Part::result);
      for (const auto& [name, bytes] : contents()) {
        const std::string path = temp / name;
        if (bytes == before.at(name)) continue;
        if (std::filesystem::equivalent(path, log)) {
          EXPECT_EQ(bytes.substr(0, before.at(name).size()), before.at(name)) << name;
        } else {
          EXPECT_TRUE(!std::filesystem::is_symlink(made) &&
                      std::filesystem::equivalent(path, made) && bytes == fixture("tqwnet.002"))
              << name << " holds " << bytes.substr(0, 60);
        }
      }
      if (report.starts_with("0004")) {
        EXPECT_EQ(readFile(log), before.at(kNames.at(Part::log))) << "no record";
      }
      if (!report.empty()) {
        // The log refused at its open is named with the file read that it is.
        const std::string which =
            report.starts_with("0004")
                ? (c.other == Part::diff ? "Krel.Log: it is a nodediff of this run"
                                         : "Krel.Log: it is the input nodelist")
            : c.other == Part::log || c.written == Part::log     ? "it is the log"
            : c.other == Part::input || c.other == Part::archive ? "it is the input nodelist"
                                                                 : "it is ";
        EXPECT_NE(result.standardError.find(which), std::string::npos) << result.standardError;
      }
    }
  }
}

// A diff's result name is never followed, whoever owns the link: the inbound of another
// user who plants a link to a file of root's and a diff that gives that day.
TEST_F(Guarded, AResultNamePlantedInASharedInboundChangesNoFileElsewhere) {
  const bool root = ::geteuid() == 0;
  writeFile(temp / "in/NODELIST.360", fixture("tqwnet.360"));
  writeFile(temp / "in/NODEDIFF.002", fixture("tqwnet.d02"));
  makeDirectory(temp / "victim");
  writeFile(temp / "victim/authorized_keys", "ssh-ed25519 AAAA the owner's key\n");
  ASSERT_EQ(::chmod((temp / "victim/authorized_keys").c_str(), 0600), 0);
  // An old file, which the list's own header (of 2025) outdates as a candidate.
  shell("touch -d '2020-01-01' victim/authorized_keys");
  ASSERT_EQ(::chmod((temp / "in").c_str(), 0777), 0);
  ASSERT_EQ(
      ::symlink((temp / "victim/authorized_keys").c_str(), (temp / "in/NODELIST.002").c_str()), 0);
  // The link and the diff are the other user's, as that user would have made them.
  if (root) {
    for (const char* name : {"in/NODELIST.002", "in/NODEDIFF.002"}) {
      ASSERT_EQ(::lchown((temp / name).c_str(), 65534, 65534), 0) << name;
    }
  }
  for (const bool inboundOwnedByTheOther : {false, true}) {
    if (inboundOwnedByTheOther && !root) continue;
    if (inboundOwnedByTheOther) {
      ASSERT_EQ(::chown((temp / "in").c_str(), 65534, 65534), 0);
    }
    const CommandRun result = run({"-Z1337", "--diffs"});
    EXPECT_EQ(result.exitCode, 9) << result.standardError;
    EXPECT_NE(result.standardError.find("NODELIST.002 is a symbolic link"), std::string::npos)
        << result.standardError;
    EXPECT_EQ(readFile(temp / "victim/authorized_keys"), "ssh-ed25519 AAAA the owner's key\n");
    EXPECT_TRUE(std::filesystem::is_symlink(temp / "in/NODELIST.002"));
    EXPECT_FALSE(fileExists(temp / "out/NODELIST.002"));
  }
}

// A result name that is a directory, a FIFO or a device is refused before anything is made.
TEST_F(Guarded, AResultNameThatIsNoRegularFileEndsTheChainWith9) {
  writeFile(temp / "in/NODELIST.360", fixture("tqwnet.360"));
  writeFile(temp / "in/NODEDIFF.002", fixture("tqwnet.d02"));
  const std::string name = temp / "in/NODELIST.002";
  const struct {
    const char* words;
    std::function<bool()> make;  // false where this host's user cannot make it
  } cases[] = {
      {"NODELIST.002 is a directory", [&] { return ::mkdir(name.c_str(), 0755) == 0; }},
      {"NODELIST.002 is a FIFO", [&] { return ::mkfifo(name.c_str(), 0600) == 0; }},
      {"NODELIST.002 is a device",
       [&] { return ::mknod(name.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    std::filesystem::remove_all(name);
    if (!c.make()) continue;
    const CommandRun result = run({"-Z1337", "--diffs"});
    EXPECT_EQ(result.exitCode, 9) << result.standardError;
    EXPECT_NE(result.standardError.find(c.words), std::string::npos) << result.standardError;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp / "in"), {}), 3);
    EXPECT_FALSE(fileExists(temp / "out/NODELIST.002"));
  }
}

}  // namespace
