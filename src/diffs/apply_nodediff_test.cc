// SPDX-License-Identifier: MIT
#include "diffs/apply_nodediff.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "files/crc16.h"
#include "files/line_reader.h"
#include "memory_file_system.h"
#include "nodediff_maker.h"
#include "test_references.h"

namespace {

const std::vector<std::string> kOldBody = {";S first", "Zone,1,Alpha", ",1,Beta", ",2,Gamma"};
const std::vector<std::string> kNewBody = {";S first", "Zone,1,Alpha", ",1,Beta_changed",
                                           ",2,Gamma", ",3,Delta"};
const std::vector<std::string> kOld = listLines(1, kOldBody);
const std::vector<std::string> kNew = listLines(8, kNewBody);
const std::string& kOldHeader = kOld[0];
const std::string& kNewHeader = kNew[0];

std::string joined(const std::vector<std::string>& lines, std::string_view end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) (text += line) += end;
  return text;
}

// The diff from kOld to kNew, as its maker would write it.
std::vector<std::string> goodDiff() {
  return {kOldHeader,        "D1", "A1", kNewHeader, "C2", "D1", "A1",
          ",1,Beta_changed", "C1", "A1", ",3,Delta"};
}

std::uint16_t bodyCrc(const std::vector<std::string>& lines) {
  return updateCrc16BitByBit(0, joined(std::vector<std::string>(lines.begin() + 1, lines.end())));
}

constexpr const char* kList = "/in/NODELIST.001";
constexpr const char* kDiff = "/in/NODEDIFF.008";
constexpr const char* kResult = "/in/NODELIST.new";

struct Applied {
  NodediffOutcome outcome;
  std::string result;
};

// Applies in memory and checks what must hold for every outcome: the list and the diff
// are unchanged, and nothing but an applied result is left beside them.
Applied applyInMemory(const std::string& list, const std::string& diff, size_t blockSize,
                      const std::vector<MemoryFileSystem::Fault>& faults = {},
                      bool lineByLine = false) {
  MemoryFileSystem files;
  files.blockSize = blockSize;
  files.addFile(kList, list);
  files.addFile(kDiff, diff);
  files.faults = faults;
  Applied applied{applyNodediffFiles(files, kList, kDiff, kResult, {}, lineByLine), {}};
  std::set<std::string> names;
  for (const auto& [name, entry] : files.entries) names.insert(name);
  std::set<std::string> expected{"/", "/in", kList, kDiff};
  if (applied.outcome.kind == NodediffOutcome::Kind::applied) {
    expected.insert(applied.outcome.resultPath);
    applied.result = files.contents(applied.outcome.resultPath);
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(files.contents(kList), list);
  EXPECT_EQ(files.contents(kDiff), diff);
  return applied;
}

constexpr size_t kBlockSizes[] = {7, 1000, size_t{64} * 1024};

TEST(ApplyNodediff, GivesTheNewList) {
  struct Case {
    const char* label;
    std::string list;
    std::string diff;
    std::string result;
  };
  const std::string good = joined(goodDiff());
  const Case cases[] = {
      {"the week's diff", listFile(kOld), good, listFile(kNew)},
      {"copies only, leading zeros and trailing spaces", listFile(kOld),
       joined({kOldHeader, "C00003   ", "C2"}), listFile(kOld)},
      {"empty lines after the last command", listFile(kOld), good + "\r\n\r\n\n", listFile(kNew)},
      {"a Ctrl-Z ends the diff", listFile(kOld), good + "\x1a" + "C99\r\nrubbish\r\n",
       listFile(kNew)},
      {"LF-only files", joined(kOld, "\n"), joined(goodDiff(), "\n"), listFile(kNew)},
      {"no line end after the last line", joined(kOld).substr(0, joined(kOld).size() - 2),
       good.substr(0, good.size() - 2), listFile(kNew)},
  };
  for (const Case& c : cases) {
    for (const size_t blockSize : kBlockSizes) {
      SCOPED_TRACE(std::string(c.label) + ", blocks of " + std::to_string(blockSize));
      const Applied applied = applyInMemory(c.list, c.diff, blockSize);
      ASSERT_EQ(applied.outcome.kind, NodediffOutcome::Kind::applied) << applied.outcome.reason;
      EXPECT_EQ(applied.result, c.result);
    }
  }
  const Applied applied = applyInMemory(listFile(kOld), good, 64);
  EXPECT_EQ(applied.outcome.dayNumber, 8u);
  EXPECT_EQ(applied.outcome.crc, bodyCrc(kNew));
  FirstLine header;
  takeFirstLinePiece(header, kNewHeader);
  EXPECT_EQ(applied.outcome.header, header);
}

TEST(ApplyNodediff, RefusesWhatDoesNotApply) {
  struct Case {
    const char* label;
    std::string list;
    std::vector<std::string> diff;
    std::string reason;
    std::uint64_t line = 0;
  };
  const std::string file = listFile(kOld);
  const std::string noField = ";A Test list for day number 8 : 123";
  const std::string wrongCrc = ";A Test list for day number 8 : 00001";
  const std::string oldCrc = std::to_string(bodyCrc(kOld));
  const auto command = [](const std::string& line) {
    return std::vector<std::string>{kOldHeader, line, "C5"};
  };
  const auto notACommand = [](const std::string& quoted) {
    return "line 2 is not a command: \"" + quoted + "\"";
  };
  const Case cases[] = {
      {"another list's diff",
       file,
       {";A Another list", "C5"},
       "its first line is not that of NODELIST.001"},
      {"another list's diff without commands",
       file,
       {";A Another list"},
       "its first line is not that of NODELIST.001"},
      {"A0", file, command("A0"), notACommand("A0"), 2},
      {"C32768", file, command("C32768"), notACommand("C32768"), 2},
      {"six digits", file, command("C000001"), notACommand("C000001"), 2},
      {"lower case", file, command("a12"), notACommand("a12"), 2},
      {"a leading blank", file, command(" C1"), notACommand(" C1"), 2},
      {"a tab after it", file, command("C1\t"), notACommand("C1?"), 2},
      {"no count", file, command("C"), notACommand("C"), 2},
      {"text", file, command("Zone,2,Beta,Somewhere,Sysop,000,9600,CM"),
       notACommand("Zone,2,Beta,Somewher..."), 2},
      {"spaces, then more", file, command("C1" + std::string(40, ' ') + "x"),
       notACommand("C1                  ..."), 2},
      {"an empty line before a command",
       file,
       {kOldHeader, "C5", "", "C1"},
       "line 3 is empty, and commands follow",
       3},
      {"an A that runs out of lines",
       file,
       {kOldHeader, "D5", "A3", kNewHeader, ",1"},
       "A3 runs past the end of NODEDIFF.008",
       3},
      {"a C beyond the list", file, {kOldHeader, "C6"}, "C6 beyond the end of NODELIST.001", 2},
      {"a D beyond the list",
       file,
       {kOldHeader, "D1", "A1", kNewHeader, "D5"},
       "D5 beyond the end of NODELIST.001",
       5},
      {"old lines left over",
       file,
       {kOldHeader, "C4"},
       "lines of NODELIST.001 left over after line 4"},
      {"no command at all", file, {kOldHeader}, "lines of NODELIST.001 left over after line 0"},
      {"no CRC field",
       file,
       {kOldHeader, "D1", "A1", noField, "C4"},
       "the new header has no CRC field"},
      {"no day number",
       file,
       {kOldHeader, "D1", "A1", ";A Test list : 12345", "C4"},
       "the new header has no day number"},
      {"day 0",
       file,
       {kOldHeader, "D1", "A1", ";A day 0 : 12345", "C4"},
       "the new header's day number 0 is not 1 to 366"},
      {"day 367",
       file,
       {kOldHeader, "D1", "A1", ";A day 367 : 12345", "C4"},
       "the new header's day number 367 is not 1 to 366"},
      // Shown as written: leading zeros, and digits past any bound.
      {"day 000",
       file,
       {kOldHeader, "D1", "A1", ";A day 000 : 12345", "C4"},
       "the new header's day number 000 is not 1 to 366"},
      {"day 99999",
       file,
       {kOldHeader, "D1", "A1", ";A day 99999 : 12345", "C4"},
       "the new header's day number 99999 is not 1 to 366"},
      {"twenty digits",
       file,
       {kOldHeader, "D1", "A1", ";A day 12345678901234567890 : 12345", "C4"},
       "the new header's day number 1234567890123456... is not 1 to 366"},
      {"the digits after a blank",
       file,
       {kOldHeader, "D1", "A1", ";A 2026 0400 : 12345", "C4"},
       "the new header's day number 0400 is not 1 to 366"},
      {"a wrong CRC",
       file,
       {kOldHeader, "D1", "A1", wrongCrc, "C4"},
       "CRC 1 expected, " + oldCrc + " computed"},
      {"an empty result", file, {kOldHeader, "D5"}, "the new list has no lines"},
      {"an empty diff", file, {}, "NODEDIFF.008 is empty"},
      {"an empty list", "\x1a", goodDiff(), "NODELIST.001 is empty"},
      {"a Ctrl-Z in an A",
       file,
       {kOldHeader, "D1", "A2", kNewHeader + "\x1a", "C4"},
       "A2 runs past the end of NODEDIFF.008",
       3},
  };
  for (const Case& c : cases) {
    for (const size_t blockSize : kBlockSizes) {
      SCOPED_TRACE(std::string(c.label) + ", blocks of " + std::to_string(blockSize));
      const Applied applied = applyInMemory(c.list, joined(c.diff), blockSize);
      EXPECT_EQ(applied.outcome.kind, NodediffOutcome::Kind::doesNotApply);
      EXPECT_EQ(applied.outcome.reason, c.reason);
      EXPECT_EQ(applied.outcome.diffLine, c.line);
    }
  }
}

TEST(ApplyNodediff, CountsRunFrom1To32767) {
  std::vector<std::string> body;
  body.reserve(32768);
  for (int i = 0; i < 32768; ++i) body.push_back("," + std::to_string(i));
  const std::vector<std::string> oldList = listLines(1, body);
  const std::vector<std::string> newList = listLines(8, body);
  const std::string diff = joined({oldList[0], "D1", "A1", newList[0], "C32767", "C1"});
  const Applied applied = applyInMemory(listFile(oldList), diff, size_t{64} * 1024);
  ASSERT_EQ(applied.outcome.kind, NodediffOutcome::Kind::applied) << applied.outcome.reason;
  EXPECT_EQ(applied.result, listFile(newList));
}

TEST(ApplyNodediff, TakesLinesWholeWhateverTheirLength) {
  const std::string longEntry = ",1," + std::string(10000, 'x');
  const std::string longerEntry = ",2," + std::string(100000, 'y');
  const std::vector<std::string> oldList = listLines(1, {longEntry, ",3"});
  // A header longer than a held line, its day number and field at its end.
  std::vector<std::string> newList = {longEntry, longerEntry};
  std::uint16_t crc = updateCrc16(0, joined(newList));
  char field[8];
  (void)std::snprintf(field, sizeof field, "%05u", unsigned{crc});
  newList.insert(newList.begin(), ";A " + std::string(5000, 'h') + " day number 8 : " + field);
  const std::string diff =
      joined({oldList[0], "D1", "A1", newList[0], "C1", "D1", "A1", longerEntry});
  for (const size_t blockSize : kBlockSizes) {
    SCOPED_TRACE(blockSize);
    const Applied applied = applyInMemory(listFile(oldList), diff, blockSize);
    ASSERT_EQ(applied.outcome.kind, NodediffOutcome::Kind::applied) << applied.outcome.reason;
    EXPECT_EQ(applied.result, listFile(newList));
    EXPECT_EQ(applied.outcome.header.length, newList[0].size());
  }
}

TEST(ApplyNodediff, FileFailuresAreKeptApart) {
  struct Case {
    const char* label;
    MemoryFileSystem::Fault fault;
    DiffFile file;
    FileOperation operation;
  };
  const Case cases[] = {
      {"the list's open", {kList, FileCall::open, 1, EACCES}, DiffFile::list, FileOperation::open},
      {"the list's read", {kList, FileCall::read, 1, EIO}, DiffFile::list, FileOperation::read},
      {"the diff's open", {kDiff, FileCall::open, 1, EACCES}, DiffFile::diff, FileOperation::open},
      {"the diff's second read",
       {kDiff, FileCall::read, 2, EIO},
       DiffFile::diff,
       FileOperation::read},
      {"the result's create",
       {kResult, FileCall::create, 1, ENOSPC},
       DiffFile::result,
       FileOperation::open},
      {"the result's write",
       {kResult, FileCall::write, 1, ENOSPC},
       DiffFile::result,
       FileOperation::write},
      {"the result's close",
       {kResult, FileCall::close, 1, EIO},
       DiffFile::result,
       FileOperation::close},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Applied applied = applyInMemory(listFile(kOld), joined(goodDiff()), 16, {c.fault});
    ASSERT_EQ(applied.outcome.kind, NodediffOutcome::Kind::fileFailed);
    EXPECT_EQ(applied.outcome.fileFailure.file, c.file);
    EXPECT_EQ(applied.outcome.fileFailure.operation, c.operation);
    EXPECT_NE(applied.outcome.fileFailure.failure, 0);
  }
}

std::string fixture(const std::string& name) {
  std::ifstream file(std::string(NODEDIFF_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  EXPECT_TRUE(file.good() || file.eof()) << name;
  return bytes.str();
}

// A network's own week: the diff its MakeNL wrote, applied to its list, gives its next list.
TEST(ApplyNodediff, GivesARealNetworksNextListByteForByte) {
  const std::string next = fixture("tqwnet.360");
  ASSERT_FALSE(next.empty());
  for (const size_t blockSize : kBlockSizes) {
    SCOPED_TRACE(blockSize);
    const Applied applied = applyInMemory(fixture("tqwnet.353"), fixture("tqwnet.d60"), blockSize);
    ASSERT_EQ(applied.outcome.kind, NodediffOutcome::Kind::applied) << applied.outcome.reason;
    EXPECT_EQ(applied.outcome.dayNumber, 360u);
    EXPECT_EQ(applied.outcome.crc, 43096);
    EXPECT_TRUE(applied.result == next);
  }
}

// The diff maker's diffs apply and give the new list: lines changed, added and removed at
// random, with the window wide and so narrow that it finds no match again.
TEST(MakeNodediff, ItsDiffsApply) {
  std::mt19937 random(7);
  std::vector<std::string> body;
  body.reserve(3000);
  for (int i = 0; i < 3000; ++i) body.push_back("," + std::to_string(i % 700) + ",Board");
  for (const size_t window : {size_t{2048}, size_t{3}}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("window " + std::to_string(window) + ", round " + std::to_string(round));
      std::vector<std::string> changed = body;
      for (int edit = 0; edit < 60; ++edit) {
        const size_t at = random() % changed.size();
        switch (random() % 3) {
          case 0: changed[at] += "_changed"; break;
          case 1: changed.insert(changed.begin() + static_cast<long>(at), ",new"); break;
          default: changed.erase(changed.begin() + static_cast<long>(at)); break;
        }
      }
      if (round == 3) changed.clear();
      const std::vector<std::string> oldList = listLines(1, body);
      const std::vector<std::string> newList = listLines(8, changed);
      const std::string diff = makeNodediffText(oldList, newList, window);
      const Applied applied = applyInMemory(listFile(oldList), diff, size_t{64} * 1024);
      ASSERT_EQ(applied.outcome.kind, NodediffOutcome::Kind::applied) << applied.outcome.reason;
      EXPECT_TRUE(applied.result == listFile(newList));
    }
  }
}

// A list with its lines ended at random (mostly CR LF, then LF, CR, LF CR and CR CR LF),
// empty lines and lines longer than any block, a Ctrl-Z now and then; and a diff of
// copies, deletions and additions of random sizes that applies to it, or runs past its
// end, or leaves a line over, or copies its header as the new one, or is another list's.
// The result as the rule makes it, where the diff applies.
struct RandomDiff {
  std::string list;
  std::string diff;
  std::optional<std::string> result;
};

RandomDiff randomDiff(std::mt19937& random, int round) {
  const auto pick = [&random](size_t below) { return static_cast<size_t>(random() % below); };
  const char* const ends[] = {"\r\n", "\r\n", "\r\n", "\r\n", "\n", "\r", "\n\r", "\r\r\n"};
  RandomDiff made;
  made.list = ";A Old list for day number 1 : 12345\r\n";
  const size_t count = pick(round % 10 == 0 ? 3000 : 1000);
  for (size_t i = 0; i < count; ++i) {
    const size_t kind = pick(100);
    if (kind == 0 && pick(10) == 0) {
      made.list += "," + std::string(size_t{70000} + pick(100), 'L');
    } else if (kind < 2) {
      made.list += "," + std::string(kCurrentLineMax + pick(3000), 'l');
    } else if (kind >= 7) {  // else an empty line
      made.list += "," + std::to_string(i) + ",Node_" + std::string(pick(90), 'n');
    }
    made.list += ends[round % 3 == 0 ? pick(std::size(ends)) : 0];
    if (pick(1500) == 0) made.list += '\x1a';
  }
  if (pick(2) == 0) made.list += '\x1a';
  const std::vector<ReferenceLine> lines = referenceLines(made.list);
  const std::string diffEnd = round % 4 == 1 ? "\n" : "\r\n";
  // Now and then the diff is another list's.
  made.diff =
      (round % 11 == 5 ? std::string(";A Another list") : std::string(lines[0].text)) + diffEnd;
  std::vector<std::string> body;
  std::string commands;
  size_t lastStart = 0;  // of the last command in `commands`
  DiffCommand last;
  const auto command = [&](char letter, size_t lineCount) {
    lastStart = commands.size();
    last = {letter, static_cast<unsigned>(lineCount)};
    commands += letter + std::to_string(lineCount) + diffEnd;
  };
  const bool copiesHeader = round % 7 == 3;
  size_t at = copiesHeader ? 0 : 1;  // the next line of the list
  if (!copiesHeader) command('D', 1);
  while (at < lines.size()) {
    const size_t size = std::min(lines.size() - at, 1 + pick(pick(4) == 0 ? 3 : 800));
    const size_t what = pick(10);
    if (what < 5) {
      command('C', size);
      for (size_t i = at; i < at + size; ++i) body.emplace_back(lines[i].text);
      at += size;
    } else if (what < 8) {
      command('D', size);
      at += size;
    } else {
      const size_t added = 1 + pick(3);
      command('A', added);
      for (size_t i = 0; i < added; ++i) {
        body.push_back(",new" + std::to_string(pick(1000)));
        commands += body.back() + diffEnd;
      }
    }
  }
  const size_t ending = pick(8);
  if (ending == 0) command('C', 1 + pick(5));  // beyond the end
  if (ending == 1) command('D', 1 + pick(5));
  if (ending == 2 && last.letter != 'A' && last.count > 1) {
    commands.resize(lastStart);  // a line left over
    command(last.letter, last.count - 1);
  }
  const std::vector<std::string> newList = listLines(8, body);
  if (!copiesHeader) made.diff += "A1" + diffEnd + newList[0] + diffEnd;
  made.diff += commands;
  if (ending >= 3 && !copiesHeader && round % 11 != 5) made.result = listFile(newList);
  return made;
}

// Applied a stretch of lines at a time and line by line, at random small blocks and at
// blocks of a file's size, now and then with a read of the list or a write of the result
// failing, a diff gives the same outcome, and the rule's result where it applies.
TEST(ApplyNodediff, StretchesAgreeWithLineByLine) {
  std::mt19937 random(2025);
  unsigned appliedCount = 0;
  for (int round = 0; round < 120; ++round) {
    const RandomDiff made = randomDiff(random, round);
    std::vector<MemoryFileSystem::Fault> faults;
    if (round % 5 == 4) {
      const bool read = random() % 2 == 0;
      faults.push_back({read ? kList : kResult, read ? FileCall::read : FileCall::write,
                        1 + static_cast<int>(random() % (read ? 40 : 3)), read ? EIO : ENOSPC});
    }
    for (const size_t blockSize : {size_t{1} + random() % 130, size_t{64}, size_t{64} * 1024}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", blocks of " + std::to_string(blockSize));
      const Applied fast = applyInMemory(made.list, made.diff, blockSize, faults);
      const Applied reference = applyInMemory(made.list, made.diff, blockSize, faults, true);
      ASSERT_EQ(fast.outcome.kind, reference.outcome.kind) << reference.outcome.reason;
      EXPECT_EQ(fast.outcome.reason, reference.outcome.reason);
      EXPECT_EQ(fast.outcome.diffLine, reference.outcome.diffLine);
      EXPECT_EQ(fast.outcome.crc, reference.outcome.crc);
      EXPECT_EQ(fast.outcome.fileFailure.file, reference.outcome.fileFailure.file);
      EXPECT_EQ(fast.outcome.fileFailure.operation, reference.outcome.fileFailure.operation);
      EXPECT_TRUE(fast.result == reference.result);
      if (made.result && faults.empty()) {
        ASSERT_EQ(fast.outcome.kind, NodediffOutcome::Kind::applied) << fast.outcome.reason;
        EXPECT_TRUE(fast.result == *made.result);
        ++appliedCount;
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(appliedCount, 100u);
}

TEST(ParseDiffCommand, TakesOnlyCommands) {
  struct Case {
    const char* line;
    char letter;
    unsigned count;
  };
  const Case cases[] = {
      {"A1", 'A', 1},      {"C32767", 'C', 32767},
      {"D00012", 'D', 12}, {"C1  ", 'C', 1},
      {"A0", 0, 0},        {"C32768", 0, 0},
      {"D99999", 0, 0},    {"C000001", 0, 0},
      {"a1", 0, 0},        {" C1", 0, 0},
      {"C", 0, 0},         {"C1x", 0, 0},
      {"C+1", 0, 0},       {"", 0, 0},
  };
  for (const Case& c : cases) {
    const std::optional<DiffCommand> command = parseDiffCommand(c.line);
    EXPECT_EQ(command ? command->letter : 0, c.letter) << c.line;
    EXPECT_EQ(command ? command->count : 0, c.count) << c.line;
  }
}

TEST(HeaderDayNumber, IsTheDigitsBeforeTheLastColon) {
  struct Case {
    const char* header;
    unsigned day;  // 0 for none
  };
  const Case cases[] = {
      {";A FidoNet Nodelist for Friday, December 26, 2025 -- Day number 360 : 43096", 360},
      {"Day number 352 : 22374", 352},
      {"day 352:22374", 352},
      {"day 7 3 : 1", 3},
      {"day 001 : 1", 1},
      {"day 366 : 1", 366},
      {"day 367 : 1", 0},
      {"day 0 : 1", 0},
      {"day 12a : 1", 0},
      {"12:30 day 352 : 1", 352},
      {"no colon 352", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(headerDayNumber(c.header).value_or(0), c.day) << c.header;
  }
}

}  // namespace
