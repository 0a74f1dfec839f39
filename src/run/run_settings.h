// The run's choices, filled once from the command-line words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// 4 for each -Z, 2 for each -R, 1 for each -N, wrapping modulo 256.
using SelectionLevel = std::uint8_t;

constexpr size_t kSelectionTextMax = 5;
constexpr size_t kDirectoryMax = 4096;

struct RunSettings {
  std::string zoneText;
  std::string regionText;
  std::string netText;
  std::string inputDir;
  std::string outputDir;
  std::string commentsDir;
  bool writeComments = false;
  bool removeHold = false;
  bool removeDown = false;
  bool removePvt = false;
  bool displayStatistics = false;
  bool displayProgress = false;
  bool makeNlOption = false;
  bool suppressZone = false;
  bool suppressRegion = false;
  SelectionLevel selectionLevel = 0;
};

// True when an argument counts as a word: it holds a character above code 32.
bool isWord(std::string_view argument);

// The arguments that count as words, in order.
std::vector<std::string> commandLineWords(const std::vector<std::string>& arguments);

// Applies the words to `settings` in order. Never refuses a word; words that name no
// option are passed over and long values are cut. `currentDirectory` is what -C without a
// directory stores.
void parseCommandLine(RunSettings& settings, const std::vector<std::string>& words,
                      std::string_view currentDirectory);
