// SPDX-License-Identifier: MIT
// Times whole commands for the end-to-end benchmark: each run's wall time, optionally with
// a pseudo-terminal as the controlling terminal (drained as a terminal would be), and the
// peak resident memory of the child.
//
//   bench_runner [--pty] [--out FILE] -- PROGRAM ARGS...
// prints "seconds max_rss_kib exit_code cpu_seconds" for one run (cpu: user plus system). --out
// sends the standard output to FILE (as a shell's "> FILE" would).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  bool pty = false;
  const char* out = nullptr;
  int first = 1;
  for (; first < argc; ++first) {
    if (std::strcmp(argv[first], "--pty") == 0)
      pty = true;
    else if (std::strcmp(argv[first], "--out") == 0 && first + 1 < argc)
      out = argv[++first];
    else if (std::strcmp(argv[first], "--") == 0) {
      ++first;
      break;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: bench_runner [--pty] [--out FILE] -- PROGRAM ARGS...\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  int master = -1;
  pid_t child;
  if (pty) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    child = ::forkpty(&master, nullptr, nullptr, &size);
  } else {
    child = ::fork();
  }
  if (child == 0) {
    if (!pty) ::setsid();  // no controlling terminal: nothing is drawn
    if (out != nullptr) {
      const int file = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(file, STDOUT_FILENO);
    }
    ::execvp(argv[first], argv + first);
    ::_exit(127);
  }
  if (pty) {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) break;
    }
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto cpuSeconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  std::printf("%.4f %ld %d %.4f\n", seconds, usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1,
              cpuSeconds(usage.ru_utime) + cpuSeconds(usage.ru_stime));
  return 0;
}
