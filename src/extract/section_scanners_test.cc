// SPDX-License-Identifier: MIT
#include "extract/section_scanners.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "memory_extraction.h"
#include "nodelist_text.h"
#include "process_runner.h"
#include "test_references.h"

namespace {

const std::string kSampleInput = sampleNodelist();
const auto& kSample = sampleLines();

std::string sampleInput() { return kSampleInput; }

// The output that classifying these sample lines gives: the header, each line with the
// separator before Zone, Region and Host lines, and the trailer.
std::string outputOf(std::initializer_list<int> lines) {
  std::string text = kSample[1] + "\r\n";
  for (const int line : lines) {
    const std::string& entry = kSample[line];
    if (entry.starts_with("Zone,") || entry.starts_with("Region,") || entry.starts_with("Host,")) {
      text += ";\r\n";
    }
    text += entry + "\r\n";
  }
  return text + ";\r\n";
}

RunSettings select(const char* zone, const char* region = nullptr, const char* net = nullptr) {
  RunSettings settings;
  settings.zoneText = zone;
  settings.selectionLevel = kZoneLevel;
  if (region != nullptr) {
    settings.regionText = region;
    settings.selectionLevel = kRegionLevel;
  }
  if (net != nullptr) {
    settings.netText = net;
    settings.selectionLevel = kNetLevel;
  }
  return settings;
}

struct Case {
  const char* label;
  RunSettings settings;
  std::initializer_list<int> classified;
  int exitCode;
};

TEST(ExtractSelection, WorkedExamplesOfTheSample) {
  const Case cases[] = {
      {"zone 2", select("2"), {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0},
      {"zone 3, the last: complete, the last line kept", select("3"), {17, 18, 19, 20, 21}, 0},
      {"zone 2 region 20", select("2", "20"), {6, 7, 8, 9, 10, 11, 12, 13, 14}, 0},
      {"zone 2 region 21 ends at the next zone", select("2", "21"), {6, 7, 15, 16}, 0},
      {"zone 2 region 20 net 201", select("2", "20", "201"), {6, 7, 8, 9, 13, 14}, 0},
      {"net 20 is not Host,200: not found", select("2", "20", "20"), {6, 7, 8, 9}, 3},
      {"zone 3 region 30 net 300 at the end", select("3", "30", "300"), {17, 18, 19, 20, 21}, 0},
      {"zone not in the input", select("9"), {}, 3},
      {"region not in the input: the zone head stays", select("2", "99"), {6, 7}, 3},
      {"net not in the input: zone and region heads stay",
       select("2", "20", "999"),
       {6, 7, 8, 9},
       3},
      {"a region is looked for in its zone only", select("1", "20"), {2}, 3},
      {"region of a later zone: not found", select("1", "30"), {2}, 3},
      {"net of a later region: not found", select("2", "20", "300"), {6, 7, 8, 9}, 3},
      {"net of the same region's second host", select("2", "20", "201"), {6, 7, 8, 9, 13, 14}, 0},
  };
  for (const Case& c : cases) {
    const ExtractionResult result = extractInMemory(sampleInput(), c.settings);
    EXPECT_EQ(result.output, outputOf(c.classified)) << c.label;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.label;
  }
}

TEST(ExtractSelection, SelectionNumbersAreExact) {
  // At every level a longer number that begins with the selected one comes first, and some
  // keys end their line right after the number. Every block size from 1 byte to past the
  // list's length puts a key's line end, and the list's end, at a block's edge.
  const std::string input = crlf({"header", "Zone,10,Ten", ",1,a", "Zone,1,One", ",2,b",
                                  "Region,240,Long", ",3,c", "Region,24", ",4,d", "Host,2400,Long",
                                  ",5,e", "Host,240", ",6,f", "Host,24,Short", ",7,g"}) +
                            "Zone,2";
  const struct {
    const char* label;
    RunSettings settings;
    std::string cut;
    bool complete;
  } cases[] = {
      {"zone 1 is not Zone,10", select("1"),
       crlf({";", "Zone,1,One", ",2,b", ";", "Region,240,Long", ",3,c", ";", "Region,24", ",4,d",
             ";", "Host,2400,Long", ",5,e", ";", "Host,240", ",6,f", ";", "Host,24,Short", ",7,g"}),
       true},
      {"a text that ends with its comma is taken as written", select("1,"),
       crlf({";", "Zone,1,One", ",2,b", ";", "Region,240,Long", ",3,c", ";", "Region,24", ",4,d",
             ";", "Host,2400,Long", ",5,e", ";", "Host,240", ",6,f", ";", "Host,24,Short", ",7,g"}),
       true},
      {"region 24 ends its line after the number", select("1", "24"),
       crlf({";", "Zone,1,One", ",2,b", ";", "Region,24", ",4,d", ";", "Host,2400,Long", ",5,e",
             ";", "Host,240", ",6,f", ";", "Host,24,Short", ",7,g"}),
       true},
      {"net 240 ends its line after the number", select("1", "24", "240"),
       crlf({";", "Zone,1,One", ",2,b", ";", "Region,24", ",4,d", ";", "Host,240", ",6,f"}), true},
      {"net 24 is neither Host,2400 nor Host,240", select("1", "24", "24"),
       crlf({";", "Zone,1,One", ",2,b", ";", "Region,24", ",4,d", ";", "Host,24,Short", ",7,g"}),
       true},
      {"no region 2: the zone head stays", select("1", "2"), crlf({";", "Zone,1,One", ",2,b"}),
       false},
      {"no net 2", select("1", "24", "2"),
       crlf({";", "Zone,1,One", ",2,b", ";", "Region,24", ",4,d"}), false},
      {"the last line, without its line end", select("2"), crlf({";", "Zone,2"}), true},
      {"the last line taken as written", select("2,"), crlf({";", "Zone,2"}), true},
  };
  for (const auto& c : cases) {
    for (size_t blockSize = 1; blockSize <= input.size() + 1; ++blockSize) {
      const DirectCut cut = cutDirectly(input, c.settings, {}, false, blockSize);
      ASSERT_EQ(cut.output, c.cut) << c.label << ", blocks of " << blockSize;
      ASSERT_EQ(cut.complete, c.complete) << c.label << ", blocks of " << blockSize;
    }
    const ExtractionResult run = extractInMemory(input, c.settings);
    EXPECT_EQ(run.output, "header\r\n" + c.cut + ";\r\n") << c.label;
    EXPECT_EQ(run.exitCode, c.complete ? 0 : 3) << c.label;
  }
}

TEST(ExtractSelection, AHeaderThatIsTheZoneLineIsClassifiedToo) {
  const std::string input = crlf({"Zone,4,Header", ",1,a", "Zone,5"});
  const ExtractionResult result = extractInMemory(input, select("4"));
  EXPECT_EQ(result.output, crlf({"Zone,4,Header", ";", "Zone,4,Header", ",1,a", ";"}));
  EXPECT_EQ(result.exitCode, 0);
}

TEST(ExtractSelection, ATerminatorOnTheLastLineEndsTheSectionNormally) {
  const ExtractionResult result =
      extractInMemory(crlf({"h", "Zone,2", ",1", "Zone,3"}), select("2"));
  EXPECT_EQ(result.output, crlf({"h", ";", "Zone,2", ",1", ";"}));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(result.zoneDone);
}

TEST(ExtractSelection, EmptyInputEndsPrematurely) {
  const ExtractionResult result = extractInMemory("", select("1"));
  EXPECT_EQ(result.output, "\r\n;\r\n");
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_FALSE(result.zoneDone);
}

TEST(ExtractSelection, SuppressedPartsAreReadButNotClassified) {
  RunSettings zoneOnly = select("2");
  zoneOnly.suppressZone = true;
  zoneOnly.displayStatistics = true;
  ExtractionResult result = extractInMemory(sampleInput(), zoneOnly);
  EXPECT_EQ(result.output, outputOf({}));
  EXPECT_EQ(result.counters.nodes + result.counters.regions + result.counters.hosts, 0);
  EXPECT_EQ(result.exitCode, 0);

  RunSettings lastZone = select("3");
  lastZone.suppressZone = true;
  EXPECT_EQ(extractInMemory(sampleInput(), lastZone).exitCode, 0);

  RunSettings region = select("2", "20");
  region.suppressRegion = true;
  EXPECT_EQ(extractInMemory(sampleInput(), region).output, outputOf({6, 7}));

  RunSettings head = select("2", "20");
  head.suppressZone = true;
  EXPECT_EQ(extractInMemory(sampleInput(), head).output, outputOf({8, 9, 10, 11, 12, 13, 14}));

  RunSettings noRegionsAtLevel4 = select("2");
  noRegionsAtLevel4.suppressRegion = true;
  EXPECT_EQ(extractInMemory(sampleInput(), noRegionsAtLevel4).output,
            outputOf({6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

TEST(ExtractSelection, SearchesEndAtTheEndOfTheirZoneOrRegion) {
  // A zone 2 that comes before zone 1, as in world lists: zone 1's region 10 and net 102
  // are not zone 2's.
  const std::string input = crlf({"h", "Zone,2", "Region,20", ",1,lone", "Region,21", "Host,210",
                                  ",1,far", "Zone,1", "Region,10", "Host,102", ",1,one"});
  const struct {
    const char* label;
    RunSettings settings;
    std::string output;
    int exitCode;
    bool regionDone;
  } cases[] = {
      {"a net of another region", select("2", "20", "210"),
       crlf({"h", ";", "Zone,2", ";", "Region,20", ",1,lone", ";"}), 3, true},
      {"a region of another zone", select("2", "10"), crlf({"h", ";", "Zone,2", ";"}), 3, false},
      {"a net of another zone", select("2", "21", "102"),
       crlf({"h", ";", "Zone,2", ";", "Region,21", ";"}), 3, true},
      {"found inside its region", select("2", "21", "210"),
       crlf({"h", ";", "Zone,2", ";", "Region,21", ";", "Host,210", ",1,far", ";"}), 0, true},
      {"zone 1 after zone 2", select("1", "10", "102"),
       crlf({"h", ";", "Zone,1", ";", "Region,10", ";", "Host,102", ",1,one", ";"}), 0, true},
  };
  for (const auto& c : cases) {
    const ExtractionResult result = extractInMemory(input, c.settings);
    EXPECT_EQ(result.output, c.output) << c.label;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.label;
    EXPECT_TRUE(result.zoneDone) << c.label;
    EXPECT_EQ(result.regionDone, c.regionDone) << c.label;
  }
}

TEST(ExtractSelection, AZoneWithoutRegionsEndsTheRegionSearch) {
  // The zone part ends at the next Zone line, where the region search begins and ends.
  const std::string input = crlf({"h", "Zone,2", ",1,a", "Zone,3", "Region,20", ",2,b"});
  const ExtractionResult result = extractInMemory(input, select("2", "20"));
  EXPECT_EQ(result.output, crlf({"h", ";", "Zone,2", ",1,a", ";"}));
  EXPECT_EQ(result.exitCode, 3);
}

// The command line gives neither an empty zone text nor a level beyond a net any more;
// the scanners still read them as they always did, on settings set directly.
TEST(ExtractSelection, AnEmptyZoneTextTakesTheFirstZone) {
  MemoryFiles direct;
  direct.wholeRun = false;
  const ExtractionResult result = extractInMemory(sampleInput(), select(""), direct);
  EXPECT_EQ(result.output, outputOf({2, 3, 4, 5}));
  EXPECT_EQ(result.exitCode, 0);
}

TEST(ExtractSelection, LevelsOfEightAndMoreExtractNothing) {
  MemoryFiles direct;
  direct.wholeRun = false;
  RunSettings settings = select("2");
  settings.selectionLevel = 8;
  EXPECT_EQ(extractInMemory(sampleInput(), settings, direct).output, outputOf({}));
  settings.makeNlOption = true;
  const ExtractionResult result = extractInMemory(sampleInput(), settings, direct);
  EXPECT_EQ(result.output, ";\r\n");
  EXPECT_EQ(result.exitCode, 0);
}

TEST(ExtractSelection, CommentsInsideTheSelectionOnly) {
  const std::string input = crlf({";A header", ";A before", "Zone,2", ";A inside", ";S also",
                                  ";E never", ",1", "Zone,3", ";A after"});
  RunSettings settings = select("2");
  settings.writeComments = true;
  ExtractionResult result = extractInMemory(input, settings);
  EXPECT_EQ(result.comments, crlf({";A header", ";A inside", ";S also"}));
  EXPECT_EQ(result.output, crlf({";A header", ";", "Zone,2", ",1", ";"}));

  settings.makeNlOption = true;
  result = extractInMemory(input, settings);
  EXPECT_EQ(result.comments, crlf({";A header", ";A inside", ";S also"}));
  EXPECT_EQ(result.output, crlf({";", "Zone,2", ",1", ";"}));

  settings.suppressZone = true;
  EXPECT_EQ(extractInMemory(input, settings).comments, crlf({";A header"}));
}

TEST(ExtractSelection, StatisticsCountWhatIsWritten) {
  RunSettings settings = select("2");
  settings.removePvt = true;
  const ExtractionResult result = extractInMemory(sampleInput(), settings);
  EXPECT_EQ(result.counters.nodes, 4);
  EXPECT_EQ(result.counters.regions, 2);
  EXPECT_EQ(result.counters.hosts, 2);
  EXPECT_EQ(result.counters.hubs, 1);
  EXPECT_EQ(result.counters.privates, 0);
}

}  // namespace

namespace {

TEST(ExtractSelection, RunsOfNodeLinesKeepEveryReadingRule) {
  const std::string exact(4095, 'x');   // with its comma, a line of 4096 characters
  const std::string longer(4096, 'y');  // 4097: cut to 4096
  const std::string input = "h\r\nZone,1\r\n,a\r\n,b\r,c\r\n," + exact + "\r\n," + longer +
                            "\r\n,d\r\n\n,e\r\nHub,1\r\n,f\r\n,g\x1a,h\r\n";
  const ExtractionResult result = extractInMemory(input, select("1"));
  EXPECT_EQ(result.output,
            crlf({"h", ";", "Zone,1", ",a", ",b", ",c", "," + exact, "," + longer.substr(0, 4095),
                  ",d", ",e", "Hub,1", ",f", ",g", ";"}));
  EXPECT_EQ(result.counters.nodes, 9);  // the LF alone ends an empty line, passed over
  EXPECT_EQ(result.counters.hubs, 1);
  EXPECT_EQ(result.exitCode, 0);

  RunSettings suppressed = select("1");
  suppressed.suppressZone = true;
  const ExtractionResult none = extractInMemory(input, suppressed);
  EXPECT_EQ(none.output, crlf({"h", ";"}));
  EXPECT_EQ(none.counters.nodes, 0);
}

// A generated list, read as lines (CR LF ends, up to its Ctrl-Z).
std::vector<std::string> generatedLines(const std::vector<std::string>& options) {
  TempDir temp;
  std::vector<std::string> arguments = options;
  arguments.push_back("list");
  EXPECT_EQ(runProgram(GENERATOR_BINARY, arguments, temp.path).exitCode, 0);
  const std::string text = readFile(temp / "list");
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(ExtractSelection, FiltersAndCountsOfAGeneratedListAreThoseOfEachLine) {
  // Every zone of a generated list with every combination of -H, -D and -P: the output and
  // the counters are those of classifying each line of the zone by itself.
  const std::vector<std::string> lines = generatedLines({"--seed", "11", "--bytes", "128K"});
  std::string input;
  for (const std::string& line : lines) input += line + "\r\n";
  for (unsigned filters = 0; filters < 8; ++filters) {
    for (const char* zone : {"1", "2", "3"}) {
      RunSettings settings = select(zone);
      settings.removeHold = (filters & 1) != 0;
      settings.removeDown = (filters & 2) != 0;
      settings.removePvt = (filters & 4) != 0;
      std::string expected = lines[0] + "\r\n";
      NodeCounters counts;
      bool inZone = false;
      for (size_t at = 1; at < lines.size(); ++at) {
        const std::string& line = lines[at];
        if (line.starts_with("Zone,")) inZone = line.starts_with("Zone," + std::string(zone) + ",");
        if (!inZone) continue;
        const auto keep = [&](std::uint16_t& counter) {
          expected += line + "\r\n";
          ++counter;
        };
        if (line.starts_with(",")) keep(counts.nodes);
        if (line.starts_with("Hub")) keep(counts.hubs);
        if (line.starts_with("Pvt,") && !settings.removePvt) keep(counts.privates);
        if (line.starts_with("Down,") && !settings.removeDown) keep(counts.down);
        if (line.starts_with("Hold,") && !settings.removeHold) keep(counts.hold);
        if (line.starts_with("Zone,") || line.starts_with("Region,") || line.starts_with("Host,")) {
          expected += ";\r\n" + line + "\r\n";
        }
      }
      const ExtractionResult result = extractInMemory(input, settings);
      const std::string label = std::string(zone) + " with filters " + std::to_string(filters);
      EXPECT_EQ(result.output, expected + ";\r\n") << label;
      EXPECT_EQ(result.counters.nodes, counts.nodes) << label;
      EXPECT_EQ(result.counters.hubs, counts.hubs) << label;
      EXPECT_EQ(result.counters.privates, counts.privates) << label;
      EXPECT_EQ(result.counters.down, counts.down) << label;
      EXPECT_EQ(result.counters.hold, counts.hold) << label;
      EXPECT_GT(counts.hubs + counts.privates + counts.down + counts.hold, 0) << label;
    }
  }
}

TEST(ExtractSelection, EverySectionOfAGeneratedListIsFoundWhereItStands) {
  // Zone 2 first, as in the world lists: every zone, region and net that the list holds
  // is extracted from where its line stands to where the list's structure ends it, from
  // CR LF and from LF line ends alike.
  const std::vector<std::string> lines =
      generatedLines({"--seed", "7", "--bytes", "256K", "--order", "2,1,3"});
  ASSERT_GT(lines.size(), 1000u);
  std::string input;
  for (const std::string& line : lines) input += line + "\r\n";
  using Keywords = std::initializer_list<std::string_view>;
  const auto startsWithAny = [&](size_t at, Keywords keywords) {
    return std::any_of(keywords.begin(), keywords.end(),
                       [&](std::string_view k) { return lines[at].starts_with(k); });
  };
  // The end of the part that opens at `from`: the next line that starts with a keyword.
  const auto endOf = [&](size_t from, Keywords keywords) {
    size_t at = from + 1;
    while (at < lines.size() && !startsWithAny(at, keywords)) ++at;
    return at;
  };
  // What the output holds for lines [from, to) with no option given.
  const auto written = [&](size_t from, size_t to) {
    std::string text;
    for (size_t at = from; at < to; ++at) {
      if (startsWithAny(at, {"Zone,", "Region,", "Host,"})) text += ";\r\n";
      if (startsWithAny(at, {"Zone,", "Region,", "Host,", ",", "Hub", "Hold,", "Down,", "Pvt,"})) {
        text += lines[at] + "\r\n";
      }
    }
    return text;
  };
  const auto number = [&](size_t at) {
    const std::string& line = lines[at];
    const size_t comma = line.find(',');
    return line.substr(comma + 1, line.find(',', comma + 1) - comma - 1);
  };
  const std::string header = lines[0] + "\r\n";
  // The same list with the line ends turned into LF, as unpacking on this host leaves it,
  // gives every extract byte for byte.
  std::string lineFeeds;
  for (const std::string& line : lines) lineFeeds += line + "\n";
  unsigned requests = 0;
  const auto expectExtract = [&](const RunSettings& settings, const std::string& body) {
    const std::string label =
        settings.zoneText + " " + settings.regionText + " " + settings.netText;
    const ExtractionResult result = extractInMemory(input, settings);
    EXPECT_EQ(result.output, header + body + ";\r\n") << label;
    EXPECT_EQ(result.exitCode, 0) << label;
    const ExtractionResult fromLineFeeds = extractInMemory(lineFeeds, settings);
    EXPECT_EQ(fromLineFeeds.output, result.output) << label << " from LF line ends";
    EXPECT_EQ(fromLineFeeds.exitCode, 0) << label << " from LF line ends";
    ++requests;
  };
  for (size_t zone = 0; zone < lines.size(); ++zone) {
    if (!lines[zone].starts_with("Zone,")) continue;
    const size_t zoneEnd = endOf(zone, {"Zone,"});
    const size_t zoneHeadEnd = endOf(zone, {"Region,", "Zone,"});
    expectExtract(select(number(zone).c_str()), written(zone, zoneEnd));
    for (size_t region = zoneHeadEnd; region < zoneEnd; ++region) {
      if (!lines[region].starts_with("Region,")) continue;
      const size_t regionEnd = endOf(region, {"Region,", "Zone,"});
      const size_t regionHeadEnd = endOf(region, {"Host,", "Region,", "Zone,"});
      expectExtract(select(number(zone).c_str(), number(region).c_str()),
                    written(zone, zoneHeadEnd) + written(region, regionEnd));
      for (size_t net = regionHeadEnd; net < regionEnd; ++net) {
        if (!lines[net].starts_with("Host,")) continue;
        expectExtract(select(number(zone).c_str(), number(region).c_str(), number(net).c_str()),
                      written(zone, zoneHeadEnd) + written(region, regionHeadEnd) +
                          written(net, endOf(net, {"Host,", "Region,", "Zone,"})));
      }
    }
  }
  EXPECT_GT(requests, 60u);
}

TEST(ExtractSelection, RunsTakenWholeAndLineByLineGiveTheSameCut) {
  // Generated lists, some of whose lines end with LF alone (the runs leave those to the
  // line-by-line reading), cut at random zones, regions and nets with random options and
  // block sizes: receivers that take the runs line by line write and count what the runs
  // taken whole give, and that is the run's extract.
  std::mt19937 random(31);
  const auto numberOf = [](const std::string& line) {
    const size_t comma = line.find(',');
    return line.substr(comma + 1, line.find(',', comma + 1) - comma - 1);
  };
  unsigned cuts = 0;
  for (const char* seed : {"3", "5", "8"}) {
    const std::vector<std::string> lines = generatedLines({"--seed", seed, "--bytes", "96K"});
    std::string input;
    for (const std::string& line : lines) input += line + (random() % 8 == 0 ? "\n" : "\r\n");
    std::vector<RunSettings> selections;
    std::string zone;
    std::string region;
    for (const std::string& line : lines) {
      if (line.starts_with("Zone,")) selections.push_back(select((zone = numberOf(line)).c_str()));
      if (line.starts_with("Region,")) {
        region = numberOf(line);
        selections.push_back(select(zone.c_str(), region.c_str()));
      }
      if (line.starts_with("Host,") && !region.empty()) {
        selections.push_back(select(zone.c_str(), region.c_str(), numberOf(line).c_str()));
      }
    }
    for (unsigned round = 0; round < 12; ++round) {
      RunSettings settings = selections[random() % selections.size()];
      const unsigned flags = random();
      settings.removeHold = (flags & 1) != 0;
      settings.removeDown = (flags & 2) != 0;
      settings.removePvt = (flags & 4) != 0;
      settings.suppressZone = (flags & 8) != 0;
      settings.suppressRegion = (flags & 16) != 0;
      const size_t blockSize = std::array<size_t, 3>{97, 4096, 65536}[random() % 3];
      const std::string label = std::string(seed) + ": " + settings.zoneText + " " +
                                settings.regionText + " " + settings.netText + " flags " +
                                std::to_string(flags & 31) + " blocks " + std::to_string(blockSize);
      const DirectCut whole = cutDirectly(input, settings, {}, false, blockSize);
      const DirectCut byLine = cutDirectly(input, settings, {}, true, blockSize);
      EXPECT_TRUE(whole.complete) << label;
      EXPECT_EQ(byLine.complete, whole.complete) << label;
      EXPECT_EQ(byLine.output, whole.output) << label;
      EXPECT_TRUE(byLine.counters == whole.counters) << label;
      EXPECT_EQ(extractInMemory(input, settings).output, lines[0] + "\r\n" + whole.output + ";\r\n")
          << label;
      ++cuts;
    }
  }
  EXPECT_EQ(cuts, 36u);
}

// A receiver that keeps each line handed on, and whether +Z or +R leaves it out.
CutReceiver handedTo(std::vector<std::pair<std::string, bool>>& lines) {
  CutReceiver receiver;
  receiver.takesRunsByLine = true;
  receiver.line = [&lines](const CutLine& line) {
    lines.emplace_back(std::string(line.text), !line.inCut);
  };
  return receiver;
}

TEST(ExtractSelection, SearchesAndSectionsFollowTheRulesOnRandomLists) {
  // Random lists of the lines that matter: keys beside longer numbers, keys that end their
  // line, the keys' letters and keys inside lines, every line end, lines of every length
  // that move each key across the 16-, 64- and 256-byte steps and the blocks' edges, lines
  // longer than the reader keeps, a Ctrl-Z, a last line without its end. The lines handed
  // on are those of the rules read line by line.
  std::mt19937 random(77);
  const std::array<const char*, 7> numbers = {"2", "20", "24", "240", "2400", "3", "2,"};
  const std::array<const char*, 5> tails = {"", ",", ",Riverside_Hub,ZEC", "0", ",x\x1a"};
  const std::array<const char*, 4> lineEnds = {"\r\n", "\r\n", "\n", "\r"};
  const auto pick = [&random](const auto& choices) { return choices[random() % choices.size()]; };
  unsigned cuts = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string input = "header";
    // The numbers of the keys put in, of which the selection mostly takes one.
    std::array<std::vector<std::string>, 3> used;
    const auto key = [&](size_t level, const std::string& number) {
      used[level].push_back(number);
      return number + pick(tails);
    };
    for (unsigned line = 0, lines = 1 + random() % 50; line < lines; ++line) {
      input += pick(lineEnds);
      const std::string number = std::string(pick(numbers)).substr(0, 4);
      switch (random() % 9) {
        case 0: input += "Zone," + key(0, number); break;
        case 1: input += "Region," + key(1, number); break;
        case 2:
        case 3: input += "Host," + key(2, number); break;
        case 4: input += "," + std::to_string(random() % 100) + ",Robert_Zane,HST,ZEC"; break;
        case 5: input += std::string(random() % 140, 'x') + "Region,2\tHost,24,Zone,2"; break;
        case 6: input += random() % 2 == 0 ? "Hub,2,Hold" : "Hold,3"; break;
        case 7: input += ";A Zone,2 Region,24"; break;
        default: input += std::string(random() % 8 == 0 ? 4100 : random() % 70, 'Z'); break;
      }
    }
    if (random() % 2 == 0) input += pick(lineEnds);
    const auto number = [&](size_t level) {
      return used[level].empty() || random() % 4 == 0 ? std::string(pick(numbers))
                                                      : pick(used[level]);
    };
    RunSettings settings = select(number(0).c_str(), number(1).c_str(), number(2).c_str());
    settings.selectionLevel = std::array<SelectionLevel, 7>{4, 4, 6, 6, 7, 7, 8}[random() % 7];
    if (round % 50 == 0) settings.zoneText.clear();
    settings.suppressZone = random() % 4 == 0;
    settings.suppressRegion = random() % 4 == 0;
    const size_t blockSize =
        std::array<size_t, 4>{1 + random() % 300, 4096, 4096, 65536}[random() % 4];
    const ReferenceCut expected =
        referenceCut(input, settings.selectionLevel, settings.zoneText, settings.regionText,
                     settings.netText, settings.suppressZone, settings.suppressRegion);
    std::vector<std::pair<std::string, bool>> handed;
    const DirectCut cut =
        cutDirectly(input, settings, {handedTo(handed)}, random() % 2 == 0, blockSize);
    ASSERT_EQ(handed, expected.lines) << "round " << round << ": " << testing::PrintToString(input);
    ASSERT_EQ(cut.complete, expected.complete) << "round " << round;
    if (expected.complete && !expected.lines.empty()) ++cuts;
  }
  EXPECT_GT(cuts, 300u) << "too few of the selections were found for the test to tell much";
}

}  // namespace
