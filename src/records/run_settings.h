// The run's choices, filled once from the command-line words and read by every module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

  bool operator==(const RunSettings&) const = default;
};
