// SPDX-License-Identifier: MIT
// The run's choices, filled once from the command-line words and read by every module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// 4 for -Z, 2 for -R, 1 for -N, each letter counted once however often it is given.
using SelectionLevel = std::uint8_t;

// What each selection letter adds to the level.
constexpr SelectionLevel kZoneLetter = 4;
constexpr SelectionLevel kRegionLetter = 2;
constexpr SelectionLevel kNetLetter = 1;

// The levels that select: a zone, a region of a zone, a net of a region.
constexpr SelectionLevel kZoneLevel = kZoneLetter;
constexpr SelectionLevel kRegionLevel = kZoneLetter + kRegionLetter;
constexpr SelectionLevel kNetLevel = kZoneLetter + kRegionLetter + kNetLetter;

// The levels that are refused: no -Z at all, or -Z and -N without -R.
constexpr bool isRefusedLevel(SelectionLevel level) {
  return level < kZoneLevel || level == kZoneLetter + kNetLetter;
}

constexpr size_t kSelectionTextMax = 5;
constexpr size_t kDirectoryMax = 4096;
constexpr std::uint16_t kMaxAgeMost = 366;  // the most days --max-age= takes
constexpr size_t kNameMax = 8;              // a --list=, --diff= or --out-name= name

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
  bool applyDiffs = false;    // --diffs: the input's list is brought up to date by its diffs
  bool noSync = false;        // --no-sync: the new files are not synced before they are named
  bool checkList = false;     // --check: the list is checked, nothing is written
  std::string listName;       // --list=NAME: the lists' base name; empty for NODELIST
  std::string diffName;       // --diff=NAME: the diffs' base name; empty for NODEDIFF
  // --max-age=DAYS: a cut list dated more than DAYS days before today ends the run with 7;
  // 0 when not given.
  std::uint16_t maxAgeDays = 0;
  std::string outName;     // --out-name=NAME: the extract's base name; empty for the list's
  bool prune = false;      // --prune: older lists of the extract's name are removed after
  std::string jsonPath;    // --json=FILE: the cut's records as JSON Lines; empty for none
  std::string csvPath;     // --csv=FILE: the same as CSV
  std::string binkdPath;   // --binkd=FILE: binkd's node lines for the cut's binkp nodes
  std::string domainName;  // --domain=NAME: their domain; empty for the default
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
