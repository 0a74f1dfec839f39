// SPDX-License-Identifier: MIT
// Runs the built programs as a user's script would: in a directory of the test's choosing,
// in a session of their own without a terminal, standard output captured.
#pragma once

#include <string>
#include <vector>

struct CommandRun {
  int exitCode = -1;
  std::string standardOutput;
};

// Runs `program` with `arguments` in `directory`; no standard input, no terminal. A
// `fileSizeLimit` above 0 makes every write past that many bytes of a file fail, as on a
// full device.
CommandRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& directory, long fileSizeLimit = 0);

// Runs the built krelnl.
CommandRun runKrelnl(const std::vector<std::string>& arguments, const std::string& directory,
                     long fileSizeLimit = 0);

// Runs krelnl with standard input and output on /dev/null and returns its exit code and
// its peak resident memory in KiB. It is spawned, not forked: a forked child's peak
// includes the memory of this process before the exec.
std::pair<int, long> runKrelnlForMemory(const std::vector<std::string>& arguments,
                                        const std::string& directory);

// A fresh directory under the system's temporary directory, removed with everything in it
// when the value goes.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void makeDirectory(const std::string& path);
// Sets the file's modification time to noon of 15 June of that year, local time.
void setModificationYear(const std::string& path, int year);
