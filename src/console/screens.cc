// SPDX-License-Identifier: MIT
#include "console/screens.h"

#include "files/file_names.h"
#include "krelnl_version.h"
#include "records/text.h"

const char* const kBannerText =
    "KrelNl - Nodelist Krelper/Hacker & Slasher From the KrelNl developers v" KRELNL_SHOWN_VERSION;

const char* const kUsageRows[17] = {
    " Usage :- Krel <param1> [ <param2> , <param n> ]",
    "",
    " -Zn              Extract Zone n < n = 1 to 99 > ",
    " -Rn              Extract Region n < n = 1 to 65535 > ",
    " -Nn              Extract Network n < n = 1 to 65536 > ",
    " -D               Remove < Down > nodes ",
    " -P               Remove < Pvt > nodes ",
    " -H               Remove < Hold > nodes ",
    " -S               Display Statistics",
    " -1               Special Option For Use With MakeNl",
    " -U               Display User Progress Report",
    " -L[<d:>\\<path>]  Drive & Path to Log File - Krel.Log",
    " -C[<d:>\\<path>]  Drive & Path To Comments File - Nodelist.Cmt",
    " -I[<d:>\\<path>]  Drive & Path to Input Nodelist.nnn",
    " -O[<d:>\\<path>]  Drive & Path to Output Nodelist.nnn",
    " +Z & +R          Refer to Documentation For These Options",
    "",
};

namespace {

constexpr std::string_view kSuppressed = " * Suppressed Output *";

std::string_view enabled(bool flag) { return flag ? " Enabled" : " Disabled"; }

void writeSelectionRow(Console& console, std::string_view label, const std::string& text,
                       bool suppressed) {
  std::string row = std::string(label) + text;
  if (suppressed) row += kSuppressed;
  consoleWriteLine(console, row);
}

void writeSwitchRow(Console& console, int row, std::string_view label, bool flag) {
  moveCursor(console, 1, row);
  consoleWriteLine(console, std::string(label) + std::string(enabled(flag)));
}

}  // namespace

void showBanner(Console& console) {
  clearScreen(console);
  consoleWriteLine(console, kBannerText);
  consoleWriteLine(console, "");
  presentConsole(console);
}

void showUsage(Console& console) {
  for (const char* row : kUsageRows) consoleWriteLine(console, row);
  presentConsole(console);
}

void showSettings(Console& console, const RunSettings& settings) {
  writeSelectionRow(console, "Searching For Zone    : ", settings.zoneText, settings.suppressZone);
  writeSelectionRow(console, "              Region  : ", settings.regionText,
                    settings.suppressRegion);
  writeSelectionRow(console, "              Network : ", settings.netText, false);
  consoleWriteLine(console, "");
  writeSwitchRow(console, 7, "Remove Hold Nodes     :", settings.removeHold);
  writeSwitchRow(console, 8, "Remove Down Nodes     :", settings.removeDown);
  writeSwitchRow(console, 9, "Remove Private Nodes  :", settings.removePvt);
  writeSwitchRow(console, 10, "MakeNl Option         :", settings.makeNlOption);
  writeSwitchRow(console, 11, "Display Statistics    :", settings.displayStatistics);
  presentConsole(console);
}

void showChosenFiles(Console& console, const RunSettings& settings,
                     const ChosenNodelist& nodelist) {
  // An archive is shown as the file that is read, the output by the name it bears.
  moveCursor(console, 1, 12);
  clearToEndOfLine(console);
  consoleWrite(console, "Input Nodelist        : " + chosenListPath(settings, nodelist));
  moveCursor(console, 1, 13);
  consoleWrite(console, "Output Nodelist       : " + settings.outputDir + extractName(nodelist));
  if (settings.writeComments) {
    moveCursor(console, 1, 15);
    consoleWriteLine(console,
                     "Comments File   : " + settings.commentsDir + std::string(kCommentsFileName));
  }
  presentConsole(console);
}

void showDiffBeingApplied(Console& console, const RunSettings& settings, std::string_view diff) {
  moveCursor(console, 1, 12);
  clearToEndOfLine(console);
  consoleWrite(console, "Input Nodelist        : " + settings.inputDir + std::string(diff));
  presentConsole(console);
}

namespace {

// The progress panel: a row for each part, its value at column 73.
constexpr int kZoneProgressRow = 3;
constexpr int kRegionProgressRow = 4;
constexpr int kHostProgressRow = 5;
constexpr int kProgressColumn = 73;
constexpr size_t kProgressValueMax = 5;

}  // namespace

void showProgressLabels(Console& console) {
  moveCursor(console, 53, kZoneProgressRow);
  consoleWrite(console, "Extracting Zone   : ");
  moveCursor(console, 64, kRegionProgressRow);
  consoleWrite(console, "Region : ");
  moveCursor(console, 64, kHostProgressRow);
  consoleWrite(console, "Host   : ");
  presentConsole(console);
}

void showProgressValue(Console& console, OpenedPart part, std::string_view number) {
  const int row = part == OpenedPart::zone     ? kZoneProgressRow
                  : part == OpenedPart::region ? kRegionProgressRow
                                               : kHostProgressRow;
  moveCursor(console, kProgressColumn, row);
  if (row != kZoneProgressRow) clearToEndOfLine(console);
  consoleWrite(console, number.substr(0, kProgressValueMax));
}

void showStatistics(Console& console, const NodeCounters& counters) {
  const std::pair<const char*, unsigned> rows[] = {
      {"Total Nodes           : ", counters.nodes},
      {"Total Regions         : ", counters.regions},
      {"Total Hosts           : ", counters.hosts},
      {"Total Hubs            : ", counters.hubs},
      {"Total Down            : ", counters.down},
      {"Total Hold            : ", counters.hold},
      {"Total Privates        : ", counters.privates},
  };
  moveCursor(console, 1, 15);
  // Row 15 may hold the comments file's name: each row is cleared before it is written.
  for (const auto& [label, count] : rows) {
    clearToEndOfLine(console);
    consoleWriteLine(console, label + std::to_string(count));
  }
  presentConsole(console);
}

void showFinalMessage(Console& console, std::string_view message) {
  moveCursor(console, 10, 23);
  consoleWrite(console, message);
  moveCursor(console, 1, 24);
  presentConsole(console);
}
