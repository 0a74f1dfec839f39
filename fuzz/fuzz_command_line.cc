// SPDX-License-Identifier: MIT
// parseCommandLine over arbitrary words (split at NUL bytes): never refuses, keeps every
// field within its bound, and counts the selection level as 4, 2 and 1 per word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  const std::vector<std::string> words = commandLineWords(arguments);
  RunSettings settings;
  parseCommandLine(settings, words, "/current");
  unsigned level = 0;
  bool comments = false;
  for (const std::string& word : words) {
    if (!isWord(word)) std::abort();
    if (word.size() < 2 || word[0] != '-') continue;
    const char letter = static_cast<char>(word[1] & ~0x20);
    level += letter == 'Z' ? 4 : letter == 'R' ? 2 : letter == 'N' ? 1 : 0;
    comments = comments || letter == 'C';
  }
  if (settings.selectionLevel != (level & 0xFF)) std::abort();
  if (settings.writeComments != comments) std::abort();
  if (settings.zoneText.size() > kSelectionTextMax ||
      settings.regionText.size() > kSelectionTextMax ||
      settings.netText.size() > kSelectionTextMax || settings.inputDir.size() > kDirectoryMax ||
      settings.outputDir.size() > kDirectoryMax || settings.commentsDir.size() > kDirectoryMax) {
    std::abort();
  }
  return 0;
}
