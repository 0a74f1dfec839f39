// SPDX-License-Identifier: MIT
// Writes the nodediff that turns one nodelist into another (test data and benchmarks):
// the old list's first line, then C, D and A commands with CR LF line ends. Both lists are
// read once, line by line; memory is two windows of lines. With --check the diff is then
// applied to OLD and the result compared with NEW byte for byte (a complete list: CR LF
// lines and one closing Ctrl-Z, as the generator writes it).
//
//   make_nodediff [--check] OLD NEW DIFF
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "diffs/apply_nodediff.h"
#include "files/line_reader.h"
#include "host/block_source.h"
#include "host/file_system.h"
#include "nodediff_maker.h"
#include "records/run_stop.h"

namespace {

struct ListReader {
  host::FileSystem& fileSystem;
  host::FileHandle file;
  LineReader reader;

  bool next(std::string& line) {
    if (atEndOfInput(reader)) return false;
    line.clear();
    for (LinePiece piece{}; !piece.endsLine;) {
      piece = readLinePiece(reader);
      line.append(piece.bytes);
    }
    return true;
  }
};

bool sameBytes(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  std::vector<char> x(1 << 20);
  std::vector<char> y(1 << 20);
  while (first && second) {
    first.read(x.data(), static_cast<std::streamsize>(x.size()));
    second.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (first.gcount() != second.gcount() ||
        std::memcmp(x.data(), y.data(), static_cast<size_t>(first.gcount())) != 0)
      return false;
  }
  return first.eof() && second.eof();
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else {
      paths.emplace_back(argv[i]);
    }
  }
  if (paths.size() != 3) {
    (void)std::fprintf(stderr, "usage: make_nodediff [--check] OLD NEW DIFF\n");
    return 2;
  }
  host::FileSystem& fileSystem = host::hostFileSystem();
  ListReader lists[2] = {{fileSystem, {}, {}}, {fileSystem, {}, {}}};
  for (int i = 0; i < 2; ++i) {
    if (fileSystem.openForReading(paths[i], lists[i].file)) {
      (void)std::fprintf(stderr, "make_nodediff: cannot read %s\n", paths[i].c_str());
      return 1;
    }
    startLineReader(lists[i].reader, host::borrowedFileSource(fileSystem, lists[i].file));
  }
  std::FILE* out = std::fopen(paths[2].c_str(), "wb");
  if (out == nullptr) {
    std::perror(paths[2].c_str());
    return 1;
  }
  static char buffer[1 << 20];
  (void)std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  try {
    makeNodediff([&](std::string& line) { return lists[0].next(line); },
                 [&](std::string& line) { return lists[1].next(line); },
                 [out](std::string_view line) {
                   (void)std::fwrite(line.data(), 1, line.size(), out);
                   (void)std::fwrite("\r\n", 1, 2, out);
                 });
  } catch (const RunStop& stop) {
    const FileFailure* failure = std::get_if<FileFailure>(&stop.cause);
    (void)std::fprintf(stderr, "make_nodediff: a list cannot be read (%d)\n",
                       failure != nullptr ? failure->number : 0);
    return 1;
  }
  if (std::fclose(out) != 0) {
    std::perror(paths[2].c_str());
    return 1;
  }
  for (ListReader& list : lists) {
    stopLineReader(list.reader);
    (void)fileSystem.closeFile(list.file);
  }
  if (!check) return 0;
  const NodediffOutcome outcome =
      applyNodediffFiles(fileSystem, paths[0], paths[2], paths[2] + ".applied");
  if (outcome.kind != NodediffOutcome::Kind::applied) {
    (void)std::fprintf(stderr, "make_nodediff: the diff does not apply: %s\n",
                       outcome.kind == NodediffOutcome::Kind::doesNotApply ? outcome.reason.c_str()
                                                                           : "a file failed");
    return 1;
  }
  const bool same = sameBytes(outcome.resultPath, paths[1]);
  fileSystem.removeFile(outcome.resultPath);
  if (!same) {
    (void)std::fprintf(stderr, "make_nodediff: the diff applied does not give %s\n",
                       paths[1].c_str());
    return 1;
  }
  return 0;
}
