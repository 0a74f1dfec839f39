// Micro-benchmarks of the per-line costs: reading lines (one by one, and node lines in runs
// as the scanners take them) and classifying them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "extract/line_classifier.h"
#include "extract/nodelist_files.h"
#include "run/run_state.h"

namespace {

// A nodelist-like text of about `bytes` bytes in a memory file.
platform::HostFile nodelistInMemory(size_t bytes) {
  std::string text = ";A header\r\nZone,1,Zone_One,Place,Sysop,1-000-000-0000,9600,CM\r\n";
  for (unsigned n = 1; text.size() < bytes; ++n) {
    if (n % 50 == 0)
      text += "Host," + std::to_string(n) + ",Net_Host,Place,Sysop,1-555-000-0000,9600,CM,XA\r\n";
    text += "," + std::to_string(n) +
            ",Some_Board,Springfield,Sysop_Name,1-555-123-4567,9600,CM,XA,V34\r\n";
  }
  const platform::HostFile file = platform::createMemoryFile();
  platform::writeBytes(file, text.data(), text.size());
  return file;
}

// Reads 64 MiB of lines from the start, again and again, with `readLines`.
template <typename ReadLines>
void readWholeInput(benchmark::State& benchState, ReadLines readLines) {
  const size_t bytes = 64u << 20;
  const platform::HostFile file = nodelistInMemory(bytes);
  RunState state;
  for (auto _ : benchState) {
    platform::rewindFile(file);
    startInput(state.files.input, file);
    size_t lines = 0;
    while (!atEndOfInput(state)) lines += readLines(state);
    benchmark::DoNotOptimize(lines);
  }
  benchState.SetBytesProcessed(static_cast<int64_t>(benchState.iterations() * bytes));
  ::close(file.descriptor);
}

void ReadNextLine(benchmark::State& benchState) {
  readWholeInput(benchState, [](RunState& state) {
    readNextLine(state);
    return size_t{1};
  });
}
BENCHMARK(ReadNextLine)->Unit(benchmark::kMillisecond);

void ReadNodeRuns(benchmark::State& benchState) {
  readWholeInput(benchState, [](RunState& state) {
    const size_t lines = readNodeRun(state).lines;
    if (atEndOfInput(state)) return lines;
    readNextLine(state);
    return lines + 1;
  });
}
BENCHMARK(ReadNodeRuns)->Unit(benchmark::kMillisecond);

void ClassifyLine(benchmark::State& benchState) {
  RunState state;
  state.settings.displayProgress = benchState.range(0) != 0;
  state.console.screen = makeScreen(80, 25);
  const int devNull = ::open("/dev/null", O_WRONLY);
  startOutput(state.files.output, platform::HostFile{devNull}, FileId::output);
  const std::string lines[] = {
      ",1,Some_Board,Springfield,Sysop_Name,1-555-123-4567,9600,CM,XA,V34",
      "Host,200,Net_Host,Place,Sysop,1-555-000-0000,9600,CM,XA",
      "Pvt,3,Quiet_Board,Place,Sysop,-Unpublished-,9600",
      ";E an ordinary comment",
  };
  size_t at = 0;
  for (auto _ : benchState) {
    state.currentLine = lines[at++ & 3];
    classifyLine(state);
  }
  benchState.SetItemsProcessed(static_cast<int64_t>(benchState.iterations()));
  ::close(devNull);
}
BENCHMARK(ClassifyLine)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
