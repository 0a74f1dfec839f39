// SPDX-License-Identifier: MIT
// Times one command for the end-to-end benchmark (bench/run): its wall time, and its peak
// resident memory from wait4. A small program of its own, because the peak a child reports
// is at least its parent's at the fork: started from the benchmark's Python it would be
// Python's.
//
//   bench_runner [--out FILE] -- PROGRAM ARGS...
// prints "seconds max_rss_kib exit_code" for one run. The command runs in a session of its
// own, without a terminal (as from cron), its standard input empty and its standard output
// sent to FILE (truncated, as a shell's "> FILE") or to /dev/null.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const char* out = "/dev/null";
  int first = 1;
  if (first + 1 < argc && std::strcmp(argv[first], "--out") == 0) {
    out = argv[first + 1];
    first += 2;
  }
  if (first >= argc || std::strcmp(argv[first], "--") != 0 || first + 1 >= argc) {
    std::fprintf(stderr, "usage: bench_runner [--out FILE] -- PROGRAM ARGS...\n");
    return 2;
  }
  ++first;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const int input = ::open("/dev/null", O_RDONLY);
    const int output = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0) ::_exit(126);
    ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::execvp(argv[first], argv + first);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return 1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f %ld %d\n", seconds, usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
