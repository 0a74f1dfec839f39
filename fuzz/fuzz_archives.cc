// SPDX-License-Identifier: MIT
// Hostile archives through --archives: the bytes are NODELIST.Z23 of the input directory,
// and a whole run with --check-crc is made on them in memory. What must hold: the run
// ends with a code that the words allow, it reads the archive no more than once for the
// choice and once for the extraction, and a complete extract ends with its trailer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "memory_file_system.h"
#include "run/run_sequence.h"
#include "run/run_state.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr const char* kArchive = "/in/NODELIST.Z23";
constexpr size_t kBlockSize = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFileSystem fileSystem;
  fileSystem.blockSize = kBlockSize;
  fileSystem.addFile(kArchive, std::string(reinterpret_cast<const char*>(data), size));
  fileSystem.addDirectory("/out");
  size_t reads = 0;
  fileSystem.onCall = [&](FileCall call, const std::string& path) {
    if (call == FileCall::read && path == kArchive) ++reads;
  };
  auto state = std::make_unique<RunState>(fileSystem);
  const int status = runOnState(*state, {"-I/in", "-O/out", "-Z2", "--archives", "--check-crc"});
  require(status == 0 || status == 1 || status == 3 || status == 8 || status == 100);
  const size_t readsPerPass = size / kBlockSize + 2;
  require(reads <= 2 * readsPerPass);
  if (status == 0) {
    const std::string output = fileSystem.contents("/out/" + state->nodelist.name);
    require(output.size() >= 3 && output.ends_with(";\r\n"));
  }
  return 0;
}
