// SPDX-License-Identifier: MIT
// What every host runs alike; process_runner_posix.cc and process_runner_win32.cc start
// the programs.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "process_runner.h"

CommandRun runKrelnl(const std::vector<std::string>& arguments, const std::string& directory,
                     long fileSizeLimit) {
  return runProgram(KRELNL_BINARY, arguments, directory, fileSizeLimit);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void makeDirectory(const std::string& path) { std::filesystem::create_directories(path); }
