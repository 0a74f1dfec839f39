// SPDX-License-Identifier: MIT
#include "extract/cut_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_extraction.h"
#include "nodelist_text.h"

namespace {

struct Heard {
  std::string text;
  LineKind kind;
  bool inCut;
  CutAddress address;
  bool operator==(const Heard&) const = default;
};

// Records what a receiver is handed: lines, and runs as their bytes.
struct Recorder {
  std::vector<Heard> lines;
  std::string runs;
  std::vector<bool> finished;
  CutReceiver receiver(bool byLine) {
    CutReceiver receiver;
    receiver.line = [this](const CutLine& line) {
      lines.push_back({std::string(line.text), line.kind, line.inCut, line.address});
    };
    receiver.nodeRun = [this](const CutRun& run) { runs += run.bytes; };
    receiver.takesRunsByLine = byLine;
    receiver.needsAddresses = true;
    receiver.finish = [this](bool complete) { finished.push_back(complete); };
    return receiver;
  }
};

constexpr std::int32_t kNo = kNoNumber;
using K = LineKind;

// Zone 2 of a list, each line with the kind and address the sink gives it.
const Heard kZoneTwo[] = {
    {"Zone,2,Z", K::zone, true, {2, kNo, 2, 0}},
    {",5,a", K::node, true, {2, kNo, 2, 5}},
    {";A about", K::listedComment, true, {}},
    {";E other", K::otherComment, true, {}},
    {"Pvt,7,p", K::pvt, true, {2, kNo, 2, 7}},
    {"Region,20,R", K::region, true, {2, 20, 20, 0}},
    {"Hub,9,h", K::hub, true, {2, 20, 20, 9}},
    {"Host,200,H", K::host, true, {2, 20, 200, 0}},
    {"Hold,3,x", K::hold, true, {2, 20, 200, 3}},
    {"Down,4", K::down, true, {2, 20, 200, 4}},
    {",x1,not a number", K::node, true, {2, 20, 200, kNo}},
    {"Boss,1", K::other, true, {}},
    {"", K::other, true, {}},
    {",6", K::node, true, {2, 20, 200, 6}},
    {"Host,,no number", K::host, true, {2, 20, kNo, 0}},
    {",7,a", K::node, true, {2, 20, kNo, 7}},
};

std::string zoneTwoInput() {
  std::string input = crlf({"header", "Zone,1,One", ",1,one"});
  for (const Heard& line : kZoneTwo) input += line.text + "\r\n";
  return input + crlf({"Zone,3,Three", ",1,three"});
}

TEST(CutSink, EveryLineOfTheSelectionComesWithItsKindAndAddress) {
  RunSettings settings;
  settings.zoneText = "2";
  settings.selectionLevel = kZoneLevel;
  for (const bool suppressed : {false, true}) {
    settings.suppressZone = suppressed;
    Recorder byLine;
    Recorder whole;
    EXPECT_TRUE(cutDirectly(zoneTwoInput(), settings, {byLine.receiver(true)}).complete);
    EXPECT_TRUE(cutDirectly(zoneTwoInput(), settings, {whole.receiver(false)}).complete);
    std::vector<Heard> expected(std::begin(kZoneTwo), std::end(kZoneTwo));
    for (Heard& line : expected) line.inCut = !suppressed;
    EXPECT_EQ(byLine.lines, expected) << "suppressed " << suppressed;
    EXPECT_EQ(byLine.runs, "") << "a receiver that takes runs by line gets no run";
    // The other receiver takes the node and plain lines, which follow another line of the
    // section, in runs.
    std::vector<Heard> alone;
    std::string inRuns;
    for (const Heard& line : expected) {
      if (line.kind == K::node || line.kind == K::hub || line.kind == K::pvt ||
          line.kind == K::hold || line.kind == K::down) {
        inRuns += line.text + "\r\n";
      } else {
        alone.push_back(line);
      }
    }
    EXPECT_EQ(whole.lines, alone);
    EXPECT_EQ(whole.runs, inRuns);
    EXPECT_EQ(byLine.finished, std::vector<bool>{true});
  }
}

TEST(CutSink, FiltersTakeTheirKindsOutOfTheCutButStillHandThemOn) {
  RunSettings settings;
  settings.zoneText = "2";
  settings.selectionLevel = kZoneLevel;
  settings.removePvt = settings.removeHold = settings.removeDown = true;
  Recorder recorder;
  const DirectCut cut = cutDirectly(zoneTwoInput(), settings, {recorder.receiver(true)});
  ASSERT_EQ(recorder.lines.size(), std::size(kZoneTwo));
  for (size_t at = 0; at < recorder.lines.size(); ++at) {
    const LineKind kind = kZoneTwo[at].kind;
    EXPECT_EQ(recorder.lines[at].inCut, kind != K::pvt && kind != K::hold && kind != K::down)
        << kZoneTwo[at].text;
  }
  EXPECT_EQ(cut.output.find("Pvt,"), std::string::npos);
  EXPECT_NE(cut.output.find("\r\nHub,9,h\r\n"), std::string::npos);
}

TEST(CutSink, AnEntrysFieldsAreSplitOnceForEveryReceiverThatReadsThem) {
  RunSettings settings;
  settings.zoneText = "2";
  settings.selectionLevel = kZoneLevel;
  std::vector<const NodeFields*> seen[2];
  std::vector<std::string> names;
  std::vector<CutReceiver> receivers;
  for (auto& fields : seen) {
    CutReceiver receiver;
    receiver.line = [&fields, &names](const CutLine& line) {
      fields.push_back(line.fields);
      if (line.fields != nullptr) names.emplace_back(line.fields->name);
    };
    receiver.takesRunsByLine = true;
    receiver.needsFields = true;
    receivers.push_back(receiver);
  }
  cutDirectly(zoneTwoInput(), settings, receivers);
  EXPECT_EQ(seen[0], seen[1]) << "both read the one split";
  ASSERT_EQ(seen[0].size(), std::size(kZoneTwo));
  for (size_t at = 0; at < seen[0].size(); ++at) {
    EXPECT_EQ(seen[0][at] != nullptr, hasAddress(kZoneTwo[at].kind)) << kZoneTwo[at].text;
  }
  EXPECT_EQ(names.front(), "Z");
  EXPECT_EQ(names.back(), "a");
}

TEST(CutSink, ASelectionNotFoundIsTold) {
  RunSettings settings;
  settings.zoneText = "9";
  settings.selectionLevel = kZoneLevel;
  Recorder recorder;
  const DirectCut cut = cutDirectly(zoneTwoInput(), settings, {recorder.receiver(false)});
  EXPECT_FALSE(cut.complete);
  EXPECT_TRUE(recorder.lines.empty());
  EXPECT_EQ(recorder.finished, std::vector<bool>{false});
}

}  // namespace
