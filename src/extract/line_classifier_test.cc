// SPDX-License-Identifier: MIT
#include "extract/line_classifier.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/screens.h"
#include "extract/cut_receivers.h"
#include "memory_file_system.h"
#include "test_references.h"

namespace {

// Hands lines to the receivers of a run, an output and a comments file in memory.
struct Classifier {
  MemoryFileSystem fileSystem;
  RunSettings settings;
  NodelistFiles files;
  NodeCounters counters;
  Console console;
  CutSink sink;

  explicit Classifier(const RunSettings& chosen) : settings(chosen) {
    host::CreatedFile output;
    host::CreatedFile comments;
    fileSystem.createForWriting("/out", {}, output);
    fileSystem.createForWriting("/cmt", {}, comments);
    startOutput(files.output, fileSystem, output.handle, FileRole::output);
    startOutput(files.comments, fileSystem, comments.handle, FileRole::comments);
    std::vector<CutReceiver> receivers = {extractReceiver(files.output),
                                          countingReceiver(counters)};
    if (settings.writeComments) receivers.push_back(commentsReceiver(files.comments));
    if (settings.displayProgress) {
      receivers.push_back(progressReceiver([this](OpenedPart part, std::string_view number) {
        showProgressValue(console, part, number);
      }));
    }
    sink = makeCutSink(settings, std::move(receivers));
  }
  void classify(const std::string& line) { handLine(sink, line, false); }
  // What has been written so far; the tests stay well within one buffer.
  std::string written() const { return buffered(files.output); }
  std::string commented() const { return buffered(files.comments); }
  static std::string buffered(const OutputFile& file) {
    return std::string(file.buffer.data(), file.used);
  }
};

struct Flags {
  bool hold = false, down = false, pvt = false, comments = false;
};

RunSettings settingsWith(Flags flags) {
  RunSettings settings;
  settings.removeHold = flags.hold;
  settings.removeDown = flags.down;
  settings.removePvt = flags.pvt;
  settings.writeComments = flags.comments;
  return settings;
}

struct Case {
  const char* line;
  Flags flags;
  const char* output;
  const char* comments;
  NodeCounters counters;
};

TEST(ClassifyLine, TableOfLinesAndFlags) {
  const Case cases[] = {
      {"Hold,1,x", {}, "Hold,1,x\r\n", "", {.hold = 1}},
      {"Hold,1,x", {.hold = true}, "", "", {}},
      {"Down,1,x", {}, "Down,1,x\r\n", "", {.down = 1}},
      {"Down,1,x", {.down = true}, "", "", {}},
      {"Pvt,1,x", {}, "Pvt,1,x\r\n", "", {.privates = 1}},
      {"Pvt,1,x", {.pvt = true}, "", "", {}},
      {";A about", {.comments = true}, "", ";A about\r\n", {}},
      {";S send", {.comments = true}, "", ";S send\r\n", {}},
      {";A about", {}, "", "", {}},
      {";S send", {}, "", "", {}},
      {",5,Board", {.hold = true, .down = true, .pvt = true}, ",5,Board\r\n", "", {.nodes = 1}},
      {"Hub,10,x", {}, "Hub,10,x\r\n", "", {.hubs = 1}},
      {"Hubx", {}, "Hubx\r\n", "", {.hubs = 1}},
      {"Hub", {}, "Hub\r\n", "", {.hubs = 1}},
      {"Host,200,x", {}, ";\r\nHost,200,x\r\n", "", {.hosts = 1}},
      {"Region,20,x", {}, ";\r\nRegion,20,x\r\n", "", {.regions = 1}},
      {"Zone,2,x", {}, ";\r\nZone,2,x\r\n", "", {}},
      {"", {.comments = true}, "", "", {}},
      {";", {.comments = true}, "", "", {}},
      {";E other comment", {.comments = true}, "", "", {}},
      {" ,5,leading blank", {}, "", "", {}},
      {"zone,2,lower case", {}, "", "", {}},
      {"HOLD,1,upper case", {}, "", "", {}},
      {"Hold1,no comma", {}, "", "", {}},
      {"Boss,1,other word", {}, "", "", {}},
  };
  for (const Case& c : cases) {
    Classifier classifier(settingsWith(c.flags));
    classifier.classify(c.line);
    EXPECT_EQ(classifier.written(), c.output) << c.line;
    EXPECT_EQ(classifier.commented(), c.comments) << c.line;
    EXPECT_TRUE(classifier.counters == c.counters) << c.line;
  }
}

TEST(ClassifyLine, SeparatorsStandBeforeEveryOpeningLine) {
  Classifier classifier(RunSettings{});
  for (const char* line : {"Zone,1", "Region,10", "Host,100", ",1"}) classifier.classify(line);
  EXPECT_EQ(classifier.written(), ";\r\nZone,1\r\n;\r\nRegion,10\r\n;\r\nHost,100\r\n,1\r\n");
}

TEST(ClassifyLine, CountersWrapAfter65535) {
  Classifier classifier(RunSettings{});
  classifier.counters.nodes = 65535;
  classifier.counters.hubs = 65535;
  classifier.classify(",1");
  classifier.classify("Hub,1");
  EXPECT_EQ(classifier.counters.nodes, 0);
  EXPECT_EQ(classifier.counters.hubs, 0);
  classifier.classify(",2");
  EXPECT_EQ(classifier.counters.nodes, 1);
}

std::string rowFrom73(const Console& console, int row) {
  std::string text = rowText(console.screen, row).substr(72);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(ShowProgressValue, RowsAndValues) {
  RunSettings settings;
  settings.displayProgress = true;
  Classifier shown(settings);
  const Console& console = shown.console;
  shown.classify("Zone,12345,x");
  shown.classify("Zone,2,x");
  EXPECT_EQ(rowFrom73(console, 3), "22345") << "row 3 is not cleared";
  EXPECT_EQ(console.screen.cursorColumn, 74);

  shown.classify("Region,12345,x");
  shown.classify("Region,7,x");
  EXPECT_EQ(rowFrom73(console, 4), "7") << "row 4 is cleared";
  shown.classify("Region,99");
  EXPECT_EQ(rowFrom73(console, 4), "") << "no comma after the number: empty value";

  shown.classify("Host,123456,x");
  EXPECT_EQ(rowFrom73(console, 5), "12345") << "six characters show five";
  EXPECT_EQ(console.screen.cursorColumn, 78);
  shown.classify("Host,,x");
  EXPECT_EQ(rowFrom73(console, 5), "");
}

TEST(ClassifyLine, ProgressOnlyWithTheOption) {
  RunSettings settings;
  Classifier quiet(settings);
  quiet.classify("Host,100,x");
  EXPECT_EQ(rowFrom73(quiet.console, 5), "");
  settings.displayProgress = true;
  Classifier shown(settings);
  shown.classify("Host,100,x");
  shown.classify("Region,20,x");
  shown.classify("Zone,3,x");
  EXPECT_EQ(rowFrom73(shown.console, 5), "100");
  EXPECT_EQ(rowFrom73(shown.console, 4), "20");
  EXPECT_EQ(rowFrom73(shown.console, 3), "3");
}

}  // namespace
