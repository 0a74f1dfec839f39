// SPDX-License-Identifier: MIT
// Runs the built programs as a user's script would: in a directory of the test's choosing,
// in a session of their own without a terminal, standard output captured.
#pragma once

#include <string>
#include <thread>
#include <vector>

struct CommandRun {
  int exitCode = -1;
  std::string standardOutput;
  std::string standardError;  // captured on POSIX; on Windows it stays the test's own
};

// Runs `program` with `arguments` in `directory`; no standard input, no terminal. A
// `fileSizeLimit` above 0 makes every write past that many bytes of a file fail, as on a
// full device.
CommandRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& directory, long fileSizeLimit = 0);

// True where runProgram can start the host's own programs (python3, zip): on POSIX, and
// for a Windows build's tests under wine, which start them by their absolute POSIX path.
bool canRunHostPrograms();

// Runs the built krelnl.
CommandRun runKrelnl(const std::vector<std::string>& arguments, const std::string& directory,
                     long fileSizeLimit = 0);

// Runs krelnl with standard input and output on /dev/null and returns its exit code and
// its peak resident memory in KiB, its own alone: on POSIX it is started by a small
// process between (a child of the tests' process starts with that process's peak).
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
// A pipe that a thread of its own fills with bytes and then closes; `path` opens its
// reading end, until releasePipeEnd, after which only the ends opened by it stay.
struct FedPipe {
  std::string path;
  std::thread writer;
  int spareEnd = -1;
};
void feedPipe(FedPipe& pipe, const std::string& bytes);
void releasePipeEnd(FedPipe& pipe);

// Presses Ctrl-C for this process, as the host delivers it to the run's handler.
void pressCtrlC();
// Sets the file's modification time to noon of 15 June of that year, local time.
void setModificationYear(const std::string& path, int year);
