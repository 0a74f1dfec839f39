// SPDX-License-Identifier: MIT
// Micro-benchmarks of the per-line costs: reading lines (one by one, node lines in runs as
// the scanners take them, and whole lines as a nodediff copies them) and classifying them;
// and the CRC of a nodelist's body.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "console/screens.h"
#include "extract/cut_receivers.h"
#include "files/crc16.h"
#include "files/line_reader.h"
#include "memory_file_system.h"

namespace {

// A nodelist-like text of about `bytes` bytes in a file in memory, which the host maps as
// it maps any regular file; its path. Every node line after the number is `entry`; with
// `hubs`, every twelfth is a Hub line.
std::string nodelistInMemory(
    size_t bytes,
    std::string_view entry = ",Some_Board,Springfield,Sysop_Name,1-555-123-4567,9600,CM,XA,V34\r\n",
    bool hubs = false) {
  std::string text = ";A header\r\nZone,1,Zone_One,Place,Sysop,1-000-000-0000,9600,CM\r\n";
  for (unsigned n = 1; text.size() < bytes; ++n) {
    if (n % 50 == 0)
      text += "Host," + std::to_string(n) + ",Net_Host,Place,Sysop,1-555-000-0000,9600,CM,XA\r\n";
    text += (hubs && n % 12 == 0 ? "Hub," : ",") + std::to_string(n);
    text += entry;
  }
  const int descriptor = ::memfd_create("krelnl-bench", 0);
  for (std::string_view rest = text; !rest.empty();) {
    const ssize_t count = ::write(descriptor, rest.data(), rest.size());
    if (count <= 0) break;
    rest.remove_prefix(static_cast<size_t>(count));
  }
  return "/proc/self/fd/" + std::to_string(descriptor);
}

constexpr size_t kInputBytes = 64u << 20;

// Reads 64 MiB of lines from the start, again and again, with `readLines`.
template <typename ReadLines>
void readWholeInput(benchmark::State& benchState, ReadLines readLines,
                    const std::string& path = nodelistInMemory(kInputBytes)) {
  const size_t bytes = kInputBytes;
  host::FileSystem& host = host::hostFileSystem();
  LineReader reader;
  for (auto _ : benchState) {
    host::OpenSource file;
    host::openFileSource(host, path, file);
    startLineReader(reader, std::move(file));
    size_t lines = 0;
    while (!atEndOfInput(reader)) lines += readLines(reader);
    benchmark::DoNotOptimize(lines);
    stopLineReader(reader);
    reader.source->close();
  }
  benchState.SetBytesProcessed(static_cast<int64_t>(benchState.iterations() * bytes));
}

void ReadNextLine(benchmark::State& benchState) {
  readWholeInput(benchState, [](LineReader& reader) {
    readNextLine(reader);
    return size_t{1};
  });
}
BENCHMARK(ReadNextLine)->Unit(benchmark::kMillisecond);

void ReadNodeRuns(benchmark::State& benchState) {
  readWholeInput(benchState, [](LineReader& reader) {
    const size_t lines = readNodeRun(reader).lines;
    if (atEndOfInput(reader)) return lines;
    readNextLine(reader);
    return lines + 1;
  });
}
BENCHMARK(ReadNodeRuns)->Unit(benchmark::kMillisecond);

// A nodediff's copies: each line whole through its pieces, or stretches of up to a copy's
// usual size at once.
void ReadLinePieces(benchmark::State& benchState) {
  readWholeInput(benchState, [](LineReader& reader) {
    for (LinePiece piece{}; !piece.endsLine;) piece = readLinePiece(reader);
    return size_t{1};
  });
}
BENCHMARK(ReadLinePieces)->Unit(benchmark::kMillisecond);

void ReadLineStretches(benchmark::State& benchState) {
  readWholeInput(benchState, [](LineReader& reader) {
    const auto lines = static_cast<size_t>(readLineStretch(reader, 4000, true).lines);
    if (lines > 0) return lines;
    for (LinePiece piece{}; !piece.endsLine;) piece = readLinePiece(reader);
    return size_t{1};
  });
}
BENCHMARK(ReadLineStretches)->Unit(benchmark::kMillisecond);

// A search for a key that the list does not hold, which reads to the end: the zone's (0),
// a region's within its zone (1) and a net's within its region (2). The keys' first
// letters stand inside the lines too, as names and flags have them.
void SearchToTheEnd(benchmark::State& benchState) {
  static constexpr std::string_view kZoneBound[] = {"Zone,"};
  static constexpr std::string_view kRegionBounds[] = {"Region,", "Zone,"};
  const std::pair<std::string_view, Prefixes> searches[] = {
      {"Zone,9,", {}}, {"Region,9,", kZoneBound}, {"Host,9,", kRegionBounds}};
  const auto& [key, bounds] = searches[benchState.range(0)];
  readWholeInput(
      benchState,
      [&key, &bounds](LineReader& reader) {
        readNextLine(reader);  // the header and the zone's line: the search starts in the zone
        readNextLine(reader);
        benchmark::DoNotOptimize(readUntilLineStartsWith(reader, key, bounds));
        return size_t{1};
      },
      nodelistInMemory(
          kInputBytes,
          ",Riverside_Hub,Zanesville,Sysop_Robert,1-555-123-4567,9600,CM,XA,HST,ZEC\r\n", true));
}
BENCHMARK(SearchToTheEnd)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void ClassifyLine(benchmark::State& benchState) {
  RunSettings settings;
  settings.displayProgress = benchState.range(0) != 0;
  NodelistFiles files;
  NodeCounters counters;
  Console console;
  host::FileSystem& host = host::hostFileSystem();
  host::CreatedFile devNull;
  host.createForWriting("/dev/null", {}, devNull);
  startOutput(files.output, host, devNull.handle, FileRole::output);
  std::vector<CutReceiver> receivers = {extractReceiver(files.output), countingReceiver(counters)};
  if (settings.displayProgress) {
    receivers.push_back(progressReceiver([&console](OpenedPart part, std::string_view number) {
      showProgressValue(console, part, number);
    }));
  }
  CutSink sink = makeCutSink(settings, std::move(receivers));
  const std::string lines[] = {
      ",1,Some_Board,Springfield,Sysop_Name,1-555-123-4567,9600,CM,XA,V34",
      "Host,200,Net_Host,Place,Sysop,1-555-000-0000,9600,CM,XA",
      "Pvt,3,Quiet_Board,Place,Sysop,-Unpublished-,9600",
      ";E an ordinary comment",
  };
  size_t at = 0;
  for (auto _ : benchState) handLine(sink, lines[at++ & 3], false);
  benchState.SetItemsProcessed(static_cast<int64_t>(benchState.iterations()));
  host.closeFile(devNull.handle);
}
BENCHMARK(ClassifyLine)->Arg(0)->Arg(1);

void Crc16(benchmark::State& benchState) {
  std::string bytes(8u << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
  std::uint16_t crc = 0;
  for (auto _ : benchState) crc = updateCrc16(crc, bytes);
  benchmark::DoNotOptimize(crc);
  benchState.SetBytesProcessed(static_cast<int64_t>(benchState.iterations() * bytes.size()));
}
BENCHMARK(Crc16)->Unit(benchmark::kMillisecond);

// The CRC of a body as --check-crc counts it (every line end as CR LF), on CR LF lines.
void BodyCrcOfLines(benchmark::State& benchState) {
  std::string text;
  for (unsigned n = 1; text.size() < (8u << 20); ++n) {
    text +=
        "," + std::to_string(n) + ",Some_Board,Springfield,Sysop_Name,1-555-123-4567,9600,CM\r\n";
  }
  for (auto _ : benchState) {
    BodyCrc body;
    updateBodyCrc(body, text);
    benchmark::DoNotOptimize(finishBodyCrc(body));
  }
  benchState.SetBytesProcessed(static_cast<int64_t>(benchState.iterations() * text.size()));
}
BENCHMARK(BodyCrcOfLines)->Unit(benchmark::kMillisecond);

// Reading a whole input with the body CRC on, as --check-crc reads what follows the
// selection.
void ReadBodyCrcToEnd(benchmark::State& benchState) {
  readWholeInput(benchState, [](LineReader& reader) {
    startBodyCrc(reader);
    benchmark::DoNotOptimize(readBodyCrcToEnd(reader));
    return size_t{1};
  });
}
BENCHMARK(ReadBodyCrcToEnd)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
