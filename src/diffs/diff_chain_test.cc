// SPDX-License-Identifier: MIT
#include "diffs/diff_chain.h"

#include <gtest/gtest.h>

#include "memory_file_system.h"
#include "nodediff_maker.h"

namespace {

TEST(OrderDiffCandidates, PlainFilesFirstThenTheListing) {
  const std::vector<std::string> listing = {
      "NODEDIFF.Z52", "nodediff.352",  "README",       "NODELIST.D52", "NODELIST.352",
      "NODEDIFF.L45", "NODEDIFF.1234", "NODEDIFF",     "NODEDIFF.345", "NODEDIFF.A12",
      "NODEDIFF.$1F", "nodelist.d7",   "NODEDIFF.Z5x", "tqwnet.d60",   "NODEDIFFS.352"};
  const auto names = [](const std::vector<DiffCandidate>& candidates) {
    std::vector<std::string> text;
    text.reserve(candidates.size());
    for (const DiffCandidate& c : candidates)
      text.push_back(c.name + (c.kind == DiffKind::archived ? " (archived)" : ""));
    return text;
  };
  EXPECT_EQ(
      names(orderDiffCandidates(listing, {}, true)),
      (std::vector<std::string>{"nodediff.352", "NODELIST.D52", "NODEDIFF.345", "NODEDIFF.$1F",
                                "NODEDIFF.Z52 (archived)", "NODEDIFF.L45 (archived)"}));
  EXPECT_EQ(
      names(orderDiffCandidates(listing, {}, false)),
      (std::vector<std::string>{"nodediff.352", "NODELIST.D52", "NODEDIFF.345", "NODEDIFF.$1F"}));
  EXPECT_EQ(names(orderDiffCandidates(listing, {"TQWNET", "TQWDIFF"}, true)),
            (std::vector<std::string>{"tqwnet.d60"}));
}

TEST(ResultListName, IsSpelledLikeItsList) {
  EXPECT_EQ(resultListName("nodelist.345", 352), "nodelist.352");
  EXPECT_EQ(resultListName("NODELIST.365", 6), "NODELIST.006");
  EXPECT_EQ(resultListName("tqwnet.353", 360), "tqwnet.360");
  EXPECT_EQ(resultListName("NODELIST", 1), "NODELIST.001");
}

FirstLine firstLineOf(std::string_view text) {
  FirstLine line;
  takeFirstLinePiece(line, text);
  return line;
}

// Diffs in an input directory in memory, applied by the chain as the run will apply them.
struct Directory {
  MemoryFileSystem files;
  std::vector<std::string> applied;  // the diffs in the order they were applied
  std::string waiting;               // the result that waits for its name

  DiffChain run(const std::string& list) {
    const DiffChainCalls calls{[this](const DiffCandidate& c, const FirstLine& current) {
                                 return readFirstLine(files, "/in/" + c.name) == current;
                               },
                               [this](const DiffCandidate& c, const std::string& from) {
                                 applied.push_back(c.name);
                                 NodediffOutcome outcome = applyNodediffFiles(
                                     files, "/in/" + from, "/in/" + c.name, "/in/result");
                                 waiting = outcome.resultPath;
                                 return outcome;
                               },
                               [this](const DiffCandidate&, const std::string& name) {
                                 ASSERT_EQ(files.renameFile(waiting, "/in/" + name), 0);
                               },
                               [this](const DiffCandidate&) { files.removeFile(waiting); }};
    std::vector<std::string> listing;
    for (const auto& [path, entry] : files.entries) {
      if (path.starts_with("/in/")) listing.push_back(path.substr(4));
    }
    return runDiffChain(orderDiffCandidates(listing, {}, false), list,
                        *readFirstLine(files, "/in/" + list), calls);
  }
};

std::vector<std::string> week(unsigned day) {
  return listLines(
      day, {";S week " + std::to_string(day), ",1,Board", ",2,Board_" + std::to_string(day)});
}

// A sysop back from three weeks away has three diffs, beside an old one and another
// network's, which are left alone.
TEST(RunDiffChain, AppliesAChainOfThree) {
  Directory directory;
  MemoryFileSystem& files = directory.files;
  files.addFile("/in/NODELIST.001", listFile(week(1)));
  files.addFile("/in/NODEDIFF.022", makeNodediffText(week(15), week(22)));
  files.addFile("/in/NODEDIFF.001", makeNodediffText(week(358), week(1)));
  files.addFile("/in/NODEDIFF.008", makeNodediffText(week(1), week(8)));
  files.addFile("/in/NODEDIFF.015", makeNodediffText(week(8), week(15)));
  files.addFile("/in/NODEDIFF.100", makeNodediffText({";A Another network"}, week(100)));
  const DiffChain chain = directory.run("NODELIST.001");
  EXPECT_FALSE(chain.failure);
  EXPECT_EQ(directory.applied,
            (std::vector<std::string>{"NODEDIFF.008", "NODEDIFF.015", "NODEDIFF.022"}));
  ASSERT_EQ(chain.steps.size(), 3u);
  EXPECT_EQ(chain.steps[0].from, "NODELIST.001");
  EXPECT_EQ(chain.steps[2].result, "NODELIST.022");
  EXPECT_EQ(chain.list, "NODELIST.022");
  for (const unsigned day : {8u, 15u, 22u}) {
    EXPECT_EQ(files.contents(resultListName("/in/NODELIST.001", day)), listFile(week(day)));
  }
  EXPECT_EQ(files.contents("/in/result"), "");
}

TEST(RunDiffChain, EndsWithADiffThatDoesNotApply) {
  Directory directory;
  MemoryFileSystem& files = directory.files;
  files.addFile("/in/NODELIST.001", listFile(week(1)));
  files.addFile("/in/NODEDIFF.008", makeNodediffText(week(1), week(8)));
  std::string damaged = makeNodediffText(week(8), week(15));
  damaged.resize(damaged.size() - 6);
  files.addFile("/in/NODEDIFF.015", damaged);
  const DiffChain chain = directory.run("NODELIST.001");
  ASSERT_EQ(chain.steps.size(), 1u);
  EXPECT_EQ(chain.list, "NODELIST.008");
  ASSERT_TRUE(chain.failure);
  EXPECT_EQ(chain.failedDiff, "NODEDIFF.015");
  EXPECT_EQ(chain.failure->kind, NodediffOutcome::Kind::doesNotApply);
  EXPECT_EQ(files.contents("/in/NODELIST.015"), "");
}

// The order among diffs that match, with the files' parts played by a script.
TEST(RunDiffChain, TriesMatchingDiffsInTheirOrder) {
  struct Script {
    std::string firstLine;  // empty: cannot be read
    NodediffOutcome::Kind outcome;
    unsigned day;
  };
  struct Case {
    const char* label;
    std::vector<std::pair<DiffCandidate, Script>> candidates;
    std::vector<std::string> tried;
    std::vector<std::string> results;
    std::string failedDiff;
  };
  using Kind = NodediffOutcome::Kind;
  const DiffCandidate plain{"NODEDIFF.008", DiffKind::plain};
  const DiffCandidate makeNl{"NODELIST.D08", DiffKind::plain};
  const DiffCandidate zip{"NODEDIFF.Z08", DiffKind::archived};
  const Case cases[] = {
      {"a damaged plain copy beside a sound archive",
       {{plain, {"H1", Kind::doesNotApply, 8}}, {zip, {"H1", Kind::applied, 8}}},
       {"NODEDIFF.008", "NODEDIFF.Z08"},
       {"NODELIST.008"},
       ""},
      {"the first that applies wins",
       {{makeNl, {"H1", Kind::applied, 8}}, {plain, {"H1", Kind::applied, 9}}},
       {"NODELIST.D08"},
       {"NODELIST.008"},
       ""},
      {"none applies: the first tried is named",
       {{plain, {"H1", Kind::doesNotApply, 8}}, {zip, {"H1", Kind::doesNotApply, 8}}},
       {"NODEDIFF.008", "NODEDIFF.Z08"},
       {},
       "NODEDIFF.008"},
      {"a file failure ends the chain",
       {{plain, {"H1", Kind::fileFailed, 8}}, {zip, {"H1", Kind::applied, 8}}},
       {"NODEDIFF.008"},
       {},
       "NODEDIFF.008"},
      {"unreadable and other lists are passed over",
       {{plain, {"", Kind::applied, 8}},
        {makeNl, {"H7", Kind::applied, 8}},
        {zip, {"H1", Kind::applied, 8}}},
       {"NODEDIFF.Z08"},
       {"NODELIST.008"},
       ""},
      {"a result of a list read in this run",
       {{plain, {"H1", Kind::applied, 1}}, {zip, {"H1", Kind::applied, 8}}},
       {"NODEDIFF.008"},
       {},
       "NODEDIFF.008"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<DiffCandidate> candidates;
    for (const auto& [candidate, script] : c.candidates) candidates.push_back(candidate);
    const auto scriptOf = [&c](const DiffCandidate& candidate) {
      for (const auto& [listed, script] : c.candidates) {
        if (listed.name == candidate.name) return script;
      }
      return Script{};
    };
    std::vector<std::string> tried;
    std::vector<std::string> kept;
    std::vector<std::string> discarded;
    const DiffChainCalls calls{
        [&](const DiffCandidate& candidate, const FirstLine& current) {
          const Script script = scriptOf(candidate);
          return !script.firstLine.empty() && firstLineOf(script.firstLine) == current;
        },
        [&](const DiffCandidate& candidate, const std::string&) {
          tried.push_back(candidate.name);
          const Script script = scriptOf(candidate);
          NodediffOutcome outcome;
          outcome.kind = script.outcome;
          outcome.dayNumber = script.day;
          outcome.header = firstLineOf("H" + std::to_string(script.day));
          outcome.reason = "damaged";
          return outcome;
        },
        [&](const DiffCandidate&, const std::string& name) { kept.push_back(name); },
        [&](const DiffCandidate& candidate) { discarded.push_back(candidate.name); }};
    const DiffChain chain = runDiffChain(candidates, "NODELIST.001", firstLineOf("H1"), calls);
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(kept, c.results);
    EXPECT_EQ(chain.failedDiff, c.failedDiff);
    EXPECT_EQ(chain.failure.has_value(), !c.failedDiff.empty());
    EXPECT_EQ(discarded.size(), std::string(c.label).ends_with("this run") ? 1u : 0u);
  }
}

}  // namespace
