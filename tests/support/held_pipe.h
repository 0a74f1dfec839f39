// SPDX-License-Identifier: MIT
// A run made to wait where a test wants it: only regular files are read as lists, so a run
// waits on what it writes through, a FIFO in place of the output or the comments file that
// the test reads at its own pace. POSIX only.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "nodelist_text.h"

// A list whose zone `zone` is far larger than a pipe and the run's output buffer: a run that
// writes it through a pipe nobody reads waits on its writes. Most of its lines are comments,
// which -C writes to the comments file instead; a region, a net and a node end it, which the
// progress shows once the run goes on. (A run that waits on a write shows what it drew
// last only when it goes on: wait for the rows drawn before its files are made.)
inline std::string listLargerThanAPipe(int zone = 2) {
  std::string list = crlf({"h", "Zone," + std::to_string(zone) + ",x"});
  while (list.size() < (size_t{2} << 20)) list += ";A a comment of the zone, many times\r\n";
  return list + crlf({"Region,20,x", "Host,200,x", ",1,x"});
}

// Makes `path` a FIFO and opens it for reading without waiting; the run's open for writing
// then finds a reader, and its writes wait once the pipe is full.
inline int holdPipe(const std::string& path) {
  std::filesystem::remove(path);
  if (::mkfifo(path.c_str(), 0600) != 0) return -1;
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// Reads the FIFO to its end, where the run closes it, and closes it: what the run wrote.
inline std::string drainPipe(int reader) {
  ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
  std::string bytes;
  char block[65536];
  for (ssize_t got = 0; (got = ::read(reader, block, sizeof block)) != 0;) {
    if (got > 0) bytes.append(block, static_cast<size_t>(got));
  }
  ::close(reader);
  return bytes;
}

// The same for a FIFO that the run opens for writing, which waits for this reader.
inline std::string drainPipeAt(const std::string& path) {
  return drainPipe(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}
