// Decides for each line of a selected section where it is written: the output nodelist,
// the comments file or nowhere; counts what it writes and shows the progress values.
#pragma once

#include <cstdint>
#include <string_view>

struct Console;
struct RunState;

// Lines written to the output nodelist by kind, each wrapping modulo 65536.
struct NodeCounters {
  std::uint16_t nodes = 0;
  std::uint16_t regions = 0;
  std::uint16_t hosts = 0;
  std::uint16_t hubs = 0;
  std::uint16_t down = 0;
  std::uint16_t hold = 0;
  std::uint16_t privates = 0;
};

// Classifies CurrentLine: writes it (after a ";" separator for Zone, Region and Host
// lines), counts it, and with -U shows its number in the progress panel.
void classifyLine(RunState& state);

// Classifies the node lines of a run, as classifyLine would each: written and counted.
void classifyNodeRun(RunState& state, std::string_view lines, unsigned count);

// Rows of the progress panel.
constexpr int kZoneProgressRow = 3;
constexpr int kRegionProgressRow = 4;
constexpr int kHostProgressRow = 5;
constexpr int kProgressColumn = 73;

// Shows the number of a Zone, Region or Host line at column 73 of its row: the text after
// the keyword up to the next comma (empty without one), at most 5 characters. Rows 4 and 5
// are cleared first, row 3 is not.
void showProgressValue(Console& console, std::string_view line, int row);
