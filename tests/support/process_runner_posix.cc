// SPDX-License-Identifier: MIT
#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace {

// The emulator's command words, where the built programs need one (a cross build).
std::vector<std::string> launcherWords() {
  std::vector<std::string> words;
  std::istringstream text(KRELNL_LAUNCHER);
  for (std::string word; text >> word;) words.push_back(word);
  return words;
}

}  // namespace

CommandRun runProgram(const std::string& builtOrHost, const std::vector<std::string>& given,
                      const std::string& directory, long fileSizeLimit) {
  std::string program = builtOrHost;
  std::vector<std::string> arguments = given;
  const std::vector<std::string> launcher = launcherWords();
  if (!launcher.empty() && (program == KRELNL_BINARY || program == GENERATOR_BINARY ||
                            program == MAKE_NODEDIFF_BINARY || program == PEAK_MEMORY_BINARY)) {
    arguments.insert(arguments.begin(), program);
    arguments.insert(arguments.begin(), launcher.begin() + 1, launcher.end());
    program = launcher.front().find('/') == std::string::npos ? "/usr/bin/" + launcher.front()
                                                              : launcher.front();
  }
  int pipeEnds[2];
  int errorEnds[2];
  if (::pipe(pipeEnds) != 0 || ::pipe(errorEnds) != 0) throw std::runtime_error("pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    if (fileSizeLimit > 0) {
      // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    const int nothing = ::open("/dev/null", O_RDONLY);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::dup2(errorEnds[1], STDERR_FILENO);
    ::close(pipeEnds[0]);
    ::close(errorEnds[0]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  ::close(errorEnds[1]);
  CommandRun run;
  // Both pipes at once: a child that fills one while the other is read would wait forever.
  pollfd ends[2] = {{pipeEnds[0], POLLIN, 0}, {errorEnds[0], POLLIN, 0}};
  std::string* texts[2] = {&run.standardOutput, &run.standardError};
  char buffer[4096];
  for (int open = 2; open > 0;) {
    if (::poll(ends, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[i]->append(buffer, static_cast<size_t>(got));
      } else {
        ::close(ends[i].fd);
        ends[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return run;
}

std::pair<int, long> runKrelnlForMemory(const std::vector<std::string>& arguments,
                                        const std::string& directory) {
  // Through a small process of its own: a child of this one would start with its peak.
  std::vector<std::string> words = launcherWords();
  words.push_back(KRELNL_BINARY);
  words.insert(words.end(), arguments.begin(), arguments.end());
  const CommandRun run = runProgram(PEAK_MEMORY_BINARY, words, directory);
  int exitCode = 0;
  long peakKiB = 0;
  if (run.exitCode != 0 ||
      std::sscanf(run.standardOutput.c_str(), "%d %ld", &exitCode, &peakKiB) != 2) {
    throw std::runtime_error("peak_memory: " + run.standardError);
  }
  return {exitCode, peakKiB};
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "krelnl-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path = pattern;
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void setModificationYear(const std::string& path, int year) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  const timespec times[2] = {{when, 0}, {when, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void pressCtrlC() { (void)::raise(SIGINT); }

void feedPipe(FedPipe& pipe, const std::string& bytes) {
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("pipe");
  pipe.spareEnd = ends[0];
  pipe.path = "/dev/fd/" + std::to_string(ends[0]);
  pipe.writer = std::thread([bytes, end = ends[1]] {
    for (std::string_view rest = bytes; !rest.empty();) {
      const ssize_t count = ::write(end, rest.data(), rest.size());
      if (count <= 0) break;
      rest.remove_prefix(static_cast<size_t>(count));
    }
    ::close(end);
  });
}

void releasePipeEnd(FedPipe& pipe) {
  if (pipe.spareEnd >= 0) ::close(pipe.spareEnd);
  pipe.spareEnd = -1;
}

bool canRunHostPrograms() { return true; }
