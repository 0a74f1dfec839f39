// SPDX-License-Identifier: MIT
#include "extract/cut_receivers.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_extraction.h"
#include "nodelist_text.h"
#include "test_references.h"

namespace {

// A line of each kind that a part may hold besides its opening line, and the receivers it
// reaches when nothing takes it out: the extract, the comments file (with -C), a counter.
struct KindRow {
  const char* line;
  bool extract;
  bool comments;
  std::uint16_t NodeCounters::*counter;
  bool RunSettings::*filter;  // -H, -D or -P, which takes the kind out
};
const KindRow kKinds[] = {
    {",7,Node", true, false, &NodeCounters::nodes, nullptr},
    {"Hub,7,Hub", true, false, &NodeCounters::hubs, nullptr},
    {"Pvt,7,Quiet", true, false, &NodeCounters::privates, &RunSettings::removePvt},
    {"Hold,7,Held", true, false, &NodeCounters::hold, &RunSettings::removeHold},
    {"Down,7,Gone", true, false, &NodeCounters::down, &RunSettings::removeDown},
    {";A about", false, true, nullptr, nullptr},
    {";S send", false, true, nullptr, nullptr},
    {";E other comment", false, false, nullptr, nullptr},
    {"Boss,7,other word", false, false, nullptr, nullptr},
    {"", false, false, nullptr, nullptr},
};

// The options, each set on or off.
struct OptionRow {
  const char* label;
  bool RunSettings::*flags[4];
};
const OptionRow kOptions[] = {
    {"none", {}},
    {"-H", {&RunSettings::removeHold}},
    {"-D", {&RunSettings::removeDown}},
    {"-P", {&RunSettings::removePvt}},
    {"-H -D -P", {&RunSettings::removeHold, &RunSettings::removeDown, &RunSettings::removePvt}},
    {"+Z", {&RunSettings::suppressZone}},
    {"+R", {&RunSettings::suppressRegion}},
    {"+Z +R", {&RunSettings::suppressZone, &RunSettings::suppressRegion}},
    {"-1", {&RunSettings::makeNlOption}},
    {"-C", {&RunSettings::writeComments}},
    {"-C +Z -P",
     {&RunSettings::writeComments, &RunSettings::suppressZone, &RunSettings::removePvt}},
    {"-C +R -U",
     {&RunSettings::writeComments, &RunSettings::suppressRegion, &RunSettings::displayProgress}},
    {"-U", {&RunSettings::displayProgress}},
};

enum Part { zoneHead, regionHead, net };

// Zone 2 with region 20 and net 200, the probe (if any) after the opening line of one.
std::string listWith(const char* probe, Part part) {
  const std::string lines[] = {"Zone,2,Z", ",1,z", "Region,20,R", ",1,r", "Host,200,H", ",1,n"};
  std::string input = crlf({"header", "Zone,1,One", ",1,one"});
  for (size_t at = 0; at < std::size(lines); ++at) {
    input += lines[at] + "\r\n";
    if (probe != nullptr && at == 2 * static_cast<size_t>(part)) (input += probe) += "\r\n";
  }
  return input + crlf({"Zone,3,Three", ",1,three"});
}

// The text without one occurrence of the line, or "" when it does not hold it.
std::string without(const std::string& text, const std::string& line) {
  const size_t at = ("\r\n" + text).find("\r\n" + line + "\r\n");
  if (at == std::string::npos) return "";
  return text.substr(0, at) + text.substr(at + line.size() + 2);
}

std::string progressRow(const Screen& screen, int row) {
  std::string text = rowText(screen, row).substr(72);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(CutReceivers, EveryLineKindReachesTheReceiversItShouldAndNoOther) {
  for (const SelectionLevel level : {kZoneLevel, kRegionLevel, kNetLevel}) {
    for (const OptionRow& option : kOptions) {
      RunSettings settings;
      settings.selectionLevel = level;
      settings.zoneText = "2";
      settings.regionText = "20";
      settings.netText = "200";
      for (bool RunSettings::*flag : option.flags) {
        if (flag != nullptr) settings.*flag = true;
      }
      // +Z leaves out the zone's part of the selection: at level 4 all of it; +R the
      // region's, below a zone's head: at level 6 all of that, at level 7 its head.
      const auto suppressed = [&](Part part) {
        return (settings.suppressZone && (part == zoneHead || level == kZoneLevel)) ||
               (settings.suppressRegion && level != kZoneLevel && part != zoneHead &&
                (part == regionHead || level == kRegionLevel));
      };
      const std::string label = std::string(option.label) + " level " + std::to_string(level);
      const ExtractionResult plain = extractInMemory(listWith(nullptr, zoneHead), settings);
      ASSERT_EQ(plain.exitCode, 0) << label;
      for (const Part part : {zoneHead, regionHead, net}) {
        for (const KindRow& kind : kKinds) {
          const std::string where =
              label + " part " + std::to_string(part) + ": \"" + kind.line + "\"";
          const bool filtered = kind.filter != nullptr && settings.*kind.filter;
          const bool inExtract = kind.extract && !suppressed(part) && !filtered;
          const bool inComments = kind.comments && settings.writeComments && !suppressed(part);
          const ExtractionResult probed = extractInMemory(listWith(kind.line, part), settings);
          EXPECT_EQ(probed.exitCode, 0) << where;
          EXPECT_EQ(inExtract ? without(probed.output, kind.line) : probed.output, plain.output)
              << where;
          EXPECT_EQ(inComments ? without(probed.comments, kind.line) : probed.comments,
                    plain.comments)
              << where;
          NodeCounters counters = plain.counters;
          if (inExtract) ++(counters.*kind.counter);
          EXPECT_TRUE(probed.counters == counters) << where;
          for (const int row : {3, 4, 5}) {
            EXPECT_EQ(progressRow(probed.screen, row), progressRow(plain.screen, row)) << where;
          }
        }
      }
      // The parts' own lines: with -U on the progress panel, unless left out.
      const bool shows = settings.displayProgress;
      EXPECT_EQ(progressRow(plain.screen, 3), shows && !suppressed(zoneHead) ? "2" : "") << label;
      EXPECT_EQ(progressRow(plain.screen, 4), shows && !suppressed(regionHead) ? "20" : "")
          << label;
      EXPECT_EQ(progressRow(plain.screen, 5), shows && !suppressed(net) ? "200" : "") << label;
    }
  }
}

}  // namespace
