// SPDX-License-Identifier: MIT
#include "archive_runs.h"

#include <memory>

#include "memory_file_system.h"
#include "run/run_sequence.h"
#include "run/run_state.h"

namespace {

constexpr std::string_view kPreviousOutput = "previous extract\r\n";
constexpr std::string_view kPreviousComments = "previous comments\r\n";

struct Ended {
  int exitCode = -1;
  std::string name;  // the name the output bears
  std::string output;
  std::string comments;
  std::string previousName;  // what the name of the previous extract holds now
  std::vector<std::string> outputDirectory;
};

Ended runOn(std::string_view entry, std::string_view bytes, std::string_view listName,
            std::vector<std::string> words, size_t blockSize) {
  MemoryFileSystem fileSystem;
  fileSystem.blockSize = blockSize;
  fileSystem.addFile("/in/" + std::string(entry), bytes);
  fileSystem.addFile("/out/" + std::string(listName), kPreviousOutput);
  fileSystem.addFile("/cmt/Nodelist.Cmt", kPreviousComments);
  for (const char* word : {"-I/in", "-O/out", "-C/cmt"}) words.emplace_back(word);
  auto state = std::make_unique<RunState>(fileSystem);
  Ended ended;
  ended.exitCode = runOnState(*state, words);
  ended.name = state->nodelist.name;
  ended.output =
      fileSystem.contents("/out/" + (ended.name.empty() ? std::string(listName) : ended.name));
  ended.comments = fileSystem.contents("/cmt/Nodelist.Cmt");
  ended.previousName = fileSystem.contents("/out/" + std::string(listName));
  ended.outputDirectory = fileSystem.listDirectory("/out");
  return ended;
}

}  // namespace

std::string archiveRuleFault(std::string_view archiveName, std::string_view archive,
                             std::string_view listName, std::string_view list,
                             const std::vector<std::string>& words, size_t blockSize) {
  std::vector<std::string> archiveWords = words;
  archiveWords.emplace_back("--archives");
  const Ended packed = runOn(archiveName, archive, listName, archiveWords, blockSize);
  const int code = packed.exitCode;
  if (code == 0 || code == 3 || code == 8) {
    const Ended plain = runOn(listName, list, listName, words, blockSize);
    if (code != plain.exitCode) {
      return "exit " + std::to_string(code) + " where the plain list gives " +
             std::to_string(plain.exitCode);
    }
    // 3 and 8 write no extract: the previous one stays, as below.
    if (code == 0 && packed.output != plain.output) return "an extract other than the plain list's";
    if (code == 0 && packed.comments != plain.comments) {
      return "a comments file other than the plain list's";
    }
    if (code == 0) return {};
  }
  if (code != 1 && code != 3 && code != 8 && code != 100) {
    return "exit " + std::to_string(code);
  }
  if (packed.outputDirectory != std::vector<std::string>{std::string(listName)} ||
      packed.previousName != kPreviousOutput) {
    return "the previous extract changed with exit " + std::to_string(code);
  }
  if (packed.comments != kPreviousComments) return "the previous comments file changed";
  return {};
}

std::string archiveRunOutcome(std::string_view archiveName, std::string_view archive,
                              std::string_view listName, const std::vector<std::string>& words,
                              size_t blockSize) {
  std::vector<std::string> archiveWords = words;
  archiveWords.emplace_back("--archives");
  const Ended ended = runOn(archiveName, archive, listName, archiveWords, blockSize);
  return "exit " + std::to_string(ended.exitCode) + "\n" + ended.name + "\n" + ended.output + "\n" +
         ended.comments;
}
