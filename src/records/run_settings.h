// SPDX-License-Identifier: MIT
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
  std::string logDir;
  bool writeComments = false;
  bool writeLog = false;      // -L: append the run's record to Krel.Log
  bool writeOwnCrc = false;   // --crc: the extract's header carries the extract's CRC
  bool checkCrc = false;      // --check-crc: a list whose body fails its CRC is refused
  bool readArchives = false;  // --archives: NODELIST.Znn and .Lnn are read as archives
  bool noSync = false;        // --no-sync: nothing is flushed to the disk before renaming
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
