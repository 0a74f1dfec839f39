// SPDX-License-Identifier: MIT
// The nodediff's benchmark files and its timed step, for bench/run or by hand:
//
//   nodediff_bench change OLD NEW N   NEW is OLD with N lines spread over it changed, and
//                                     its header for day 359 with the new body's CRC
//   nodediff_bench apply OLD DIFF OUT applies DIFF to OLD, writes OUT, prints the time
//
// Peak memory is the process's own (getrusage), printed with the time.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diffs/apply_nodediff.h"
#include "files/crc16.h"
#include "files/line_reader.h"
#include "host/block_source.h"
#include "host/file_system.h"

namespace {

int changeLines(const char* oldPath, const char* newPath, unsigned long changes) {
  host::FileSystem& files = host::hostFileSystem();
  // Two passes over OLD: one counts its lines, one writes NEW; the CRC is put into the
  // header's field once the body is written.
  std::uint64_t lines = 0;
  for (int pass = 0; pass < 2; ++pass) {
    host::FileHandle file;
    if (files.openForReading(oldPath, file)) return 1;
    LineReader reader;
    startLineReader(reader, host::borrowedFileSource(files, file));
    std::FILE* out = pass == 1 ? std::fopen(newPath, "wb") : nullptr;
    if (pass == 1 && out == nullptr) return 1;
    static char buffer[1 << 20];
    if (out != nullptr) (void)std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    const std::uint64_t every = lines / (changes + 1) + 1;
    std::uint64_t line = 0;
    std::uint16_t crc = 0;
    const auto put = [&](std::string_view bytes) {
      if (line > 0) crc = updateCrc16(crc, bytes);
      if (out != nullptr) (void)std::fwrite(bytes.data(), 1, bytes.size(), out);
    };
    while (!atEndOfInput(reader)) {
      std::string text;
      for (LinePiece piece{}; !piece.endsLine;) {
        piece = readLinePiece(reader);
        text.append(piece.bytes);
      }
      if (line == 0) {
        text = ";A FidoNet Nodelist for day number 359 : 00000";
      } else if (line % every == 0) {
        text += ",CHANGED";
      }
      put(text);
      put("\r\n");
      ++line;
    }
    stopLineReader(reader);
    (void)files.closeFile(file);
    lines = line;
    if (out == nullptr) continue;
    (void)std::fputc(0x1A, out);
    char digits[8];
    (void)std::snprintf(digits, sizeof digits, "%05u", unsigned{crc});
    const long field =
        static_cast<long>(std::string_view(";A FidoNet Nodelist for day number 359 : ").size());
    if (std::fseek(out, field, SEEK_SET) != 0 || std::fwrite(digits, 1, 5, out) != 5) return 1;
    if (std::fclose(out) != 0) return 1;
  }
  return 0;
}

int applyDiff(const char* oldPath, const char* diffPath, const char* outPath) {
  host::FileSystem& files = host::hostFileSystem();
  const auto start = std::chrono::steady_clock::now();
  const NodediffOutcome outcome = applyNodediffFiles(files, oldPath, diffPath, outPath);
  if (outcome.kind != NodediffOutcome::Kind::applied) {
    (void)std::fprintf(stderr, "nodediff_bench: does not apply: %s\n", outcome.reason.c_str());
    return 1;
  }
  if (files.renameFile(outcome.resultPath, outPath)) return 1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  (void)getrusage(RUSAGE_SELF, &usage);
  std::printf("applied in %.3f s, peak resident %ld KiB\n", seconds, usage.ru_maxrss);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "change" && argc == 5)
    return changeLines(argv[2], argv[3], std::strtoul(argv[4], nullptr, 10));
  if (command == "apply" && argc == 5) return applyDiff(argv[2], argv[3], argv[4]);
  (void)std::fprintf(stderr, "usage: nodediff_bench change OLD NEW N | apply OLD DIFF OUT\n");
  return 2;
}
