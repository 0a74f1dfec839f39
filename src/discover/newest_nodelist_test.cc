// SPDX-License-Identifier: MIT
#include "discover/newest_nodelist.h"

#include <gtest/gtest.h>

#include <array>

#include <random>
#include <set>

#include "files/line_reader.h"
#include "memory_file_system.h"
#include "records/run_stop.h"
#include "test_references.h"

namespace {

TEST(NodelistPattern, EightThreeNamesInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"NODELIST.123", true},     {"nodelist.122", true},  {"NodeList.A", true},
      {"NODELIST", true},         {"NODELIST.", false},    {"NODELIST.2026", false},
      {"NODELIST.122.gz", false}, {"NODELIST.1.2", false}, {"NODELISTS.123", false},
      {"NODELIS", false},         {"XNODELIST.1", false},  {"NODELIST.$1F", true},
      {"NODELIST.-1", true},
  };
  for (const auto& [name, matches] : cases)
    EXPECT_EQ(matchesNodelistPattern(name), matches) << name;
}

TEST(DayNumber, ParsesAsTheExtensionRulesSay) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"123", 123},
      {"007", 7},
      {"7", 7},
      {"999", 999},
      {"0", 0},
      {"  7", 7},
      {" 12", 12},
      {"+12", 12},
      {"-1", 65535},
      {"-99", 65437},
      {"$FF", 255},
      {"$1F", 31},
      {"$1f", 31},
      {"-$F", 65521},
      {"+$1", 1},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"- 1", std::nullopt},
      {"12 ", std::nullopt},
      {"ZIP", std::nullopt},
      {"A23", std::nullopt},
      {"BAK", std::nullopt},
      {"$G", std::nullopt},
      {"1$", std::nullopt},
      {"--1", std::nullopt},
      {"1.2", std::nullopt},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(parseDayNumber(text), value) << '"' << text << '"';
}

std::optional<std::string> newest(const std::vector<ListedEntry>& table) {
  const auto index = selectNewestNodelist(table);
  if (!index) return std::nullopt;
  return table[*index].name;
}

TEST(SelectNewestNodelist, WorkedExamples) {
  const std::pair<std::vector<ListedEntry>, const char*> cases[] = {
      {{{"NODELIST.351", 1993}, {"NODELIST.358", 1993}}, "NODELIST.358"},
      {{{"NODELIST.358", 1993}, {"NODELIST.001", 1994}}, "NODELIST.001"},
      {{{"NODELIST.365", 1993}, {"NODELIST.007", 1994}, {"NODELIST.014", 1994}}, "NODELIST.014"},
      // A year of weekly issues, May to May: the May issue, not January's.
      {{{"NODELIST.129", 2025}, {"NODELIST.003", 2026}, {"NODELIST.122", 2026}}, "NODELIST.122"},
      {{{"NODELIST.001", 1993}, {"NODELIST.358", 1993}}, "NODELIST.358"},
      {{{"NODELIST.001", 1993}, {"NODELIST.358", 1994}}, "NODELIST.358"},
      {{{"NODELIST.ZIP", 2000}, {"NODELIST.123", 1990}, {"NODELIST", 2001}}, "NODELIST.123"},
      // The same day number: the years tell them apart, and equal years the listing order.
      {{{"NODELIST.10", 1990}, {"NODELIST.010", 2020}}, "NODELIST.010"},
      {{{"NODELIST.10", 2020}, {"NODELIST.010", 2020}}, "NODELIST.10"},
      {{{"NODELIST.5", 2001}, {"NODELIST.300", 2000}, {"nodelist.300", 2002}}, "nodelist.300"},
      {{{"NODELIST.300", 2002}, {"nodelist.300", 2002}, {"NODELIST.5", 2001}}, "NODELIST.300"},
      {{{"NODELIST.-1", 1990}, {"NODELIST.366", 1990}}, "NODELIST.-1"},
      {{{"NODELIST.$1F", 1990}, {"NODELIST.030", 1990}}, "NODELIST.$1F"},
      {{{"nodelist.122", 1990}}, "nodelist.122"},
  };
  for (const auto& [table, expected] : cases) EXPECT_EQ(newest(table), expected) << expected;
}

TEST(SelectNewestNodelist, NoCandidateGivesNothing) {
  EXPECT_EQ(newest({}), std::nullopt);
  EXPECT_EQ(newest({{"NODELIST.ZIP", 1990}, {"NODELIST", 1990}, {"NODELIST.BAK", 1990}}),
            std::nullopt);
}

TEST(SelectNewestNodelist, EveryEntryCounts) {
  std::vector<ListedEntry> table;
  for (int day = 1; day <= 69; ++day) table.push_back({"NODELIST." + std::to_string(day), 2000});
  table.push_back({"NODELIST.300", 2000});
  EXPECT_EQ(newest(table), "NODELIST.300") << "the 70th entry";
}

TEST(HeaderYear, TheDateBeforeTheDayNumber) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {";A tqwnet Nodelist for Friday, January 2, 2026 -- Day number 002 : 22045", 2026},
      {";A FidoNet Nodelist for Friday, December 26, 2025 -- Day number 360 : 43096", 2025},
      {";A FidoNet Nodelist for Friday, JANUARY 2, 2027 -- Day number 002 : 12345", 2027},
      {";A x for september 30, 1989 -- day NUMBER 273 : 00000", 1989},
      {";A x for February 29, 2028 -- Day number 060 : 1", 2028},
      {";A x for February 29, 2026 -- Day number 060 : 1", std::nullopt},
      {";A x for February 29, 2000 -- Day number 060 : 1", 2000},
      {";A x for February 29, 2100 -- Day number 060 : 1", std::nullopt},
      {";A x for April 31, 2026 -- Day number 121 : 1", std::nullopt},
      {";A x for January 0, 2026 -- Day number 121 : 1", std::nullopt},
      {";A x for January 02, 2026 -- Day number 002 : 1", 2026},
      {";A x for January 102, 2026 -- Day number 002 : 1", std::nullopt},
      {";A x for January 2, 12026 -- Day number 002 : 1", std::nullopt},
      {";A x for January 2, 1979 -- Day number 002 : 1", std::nullopt},
      {";A x for January 2, 2107 -- Day number 002 : 1", 2107},
      {";A x for January 2, 2108 -- Day number 002 : 1", std::nullopt},
      {";A x for Jan 2, 2026 -- Day number 002 : 1", std::nullopt},
      {";A x for XJanuary 2, 2026 -- Day number 002 : 1", std::nullopt},
      {";A x for January  2, 2026 -- Day number 002 : 1", std::nullopt},
      {";A x for January 2,2026 -- Day number 002 : 1", std::nullopt},
      {";A x for January 2, 2026 - Day number 002 : 1", std::nullopt},
      {";A x for January 2, 2026 --  Day number 002 : 1", std::nullopt},
      {";A FidoNet Nodelist for day number 123 : 12345", std::nullopt},
      {"January 2, 2026 -- Day number", 2026},
      {"", std::nullopt},
  };
  for (const auto& [line, year] : cases) EXPECT_EQ(headerYear(line), year) << line;
}

std::string header(std::string_view date, int day) {
  return ";A FidoNet Nodelist for " + std::string(date) + " -- Day number " + std::to_string(day) +
         " : 12345\r\nZone,1,x\r\n";
}

// The newest list of /in/ on these files; "fault N at 0001:000M" for a run that ends there.
std::string newestIn(MemoryFileSystem& files, bool readArchives = false) {
  try {
    const std::optional<ChosenNodelist> chosen = findNewestNodelist(files, "/in/", readArchives);
    return chosen ? chosen->name : "none";
  } catch (const RunStop& stop) {
    const auto& failure = std::get<FileFailure>(stop.cause);
    return "fault " + std::to_string(failure.number) + " at 000" +
           std::to_string(static_cast<unsigned>(failure.file)) + ":000" +
           std::to_string(static_cast<unsigned>(failure.operation)) + " " + failure.path;
  }
}

TEST(FindNewestNodelist, TheHeadersYearDecides) {
  const std::string y2025 = "Friday, December 26, 2025";
  const std::string y2026 = "Friday, January 2, 2026";
  const struct {
    const char* label;
    std::vector<std::tuple<const char*, int, std::string>> files;  // name, stamp year, bytes
    const char* newest;
  } cases[] = {
      {"a year end made in one run: equal stamps",
       {{"NODELIST.002", 2027, header(y2026, 2)}, {"NODELIST.360", 2027, header(y2025, 360)}},
       "NODELIST.002"},
      {"stamps of the wrong year",
       {{"NODELIST.002", 2025, header(y2026, 2)}, {"NODELIST.360", 2026, header(y2025, 360)}},
       "NODELIST.002"},
      {"no header date: the stamps",
       {{"NODELIST.002", 2026, header("", 2)}, {"NODELIST.360", 2025, header("", 360)}},
       "NODELIST.002"},
      {"no header date, equal stamps: the day",
       {{"NODELIST.002", 2026, header("", 2)}, {"NODELIST.360", 2026, header("", 360)}},
       "NODELIST.360"},
      {"one header dated, the other by its stamp",
       {{"NODELIST.002", 2026, header("", 2)}, {"NODELIST.360", 2027, header(y2025, 360)}},
       "NODELIST.002"},
      {"the day is the extension's, not the header's",
       {{"NODELIST.226", 2026, header("Friday, July 17, 2026", 198)},
        {"NODELIST.219", 2026, header("Friday, August 7, 2026", 219)}},
       "NODELIST.226"},
      {"an empty list has no date",
       {{"NODELIST.002", 2026, ""}, {"NODELIST.360", 2027, header(y2025, 360)}},
       "NODELIST.002"},
  };
  for (const auto& c : cases) {
    MemoryFileSystem files;
    for (const auto& [name, year, bytes] : c.files)
      files.addFile("/in/" + std::string(name), bytes, year);
    EXPECT_EQ(newestIn(files), c.newest) << c.label;
  }
}

TEST(FindNewestNodelist, OnlyRegularFilesAreOpenedAndOnlyWhenTwoOrMore) {
  MemoryFileSystem files;
  std::vector<std::string> opened;
  files.onCall = [&](FileCall call, const std::string& path) {
    if (call == FileCall::open) opened.push_back(path);
  };
  files.addFile("/in/NODELIST.359", header("Friday, December 25, 2026", 359), 2026);
  EXPECT_EQ(newestIn(files), "NODELIST.359");
  EXPECT_TRUE(opened.empty()) << "a single candidate is taken unread";
  // Newer by every measure, but a FIFO and a directory: passed over, never opened.
  files.addFile("/in/NODELIST.360", header("Friday, January 1, 2027", 360), 2027);
  files.entries["/in/NODELIST.360"].special = true;
  files.addDirectory("/in/NODELIST.361");
  EXPECT_EQ(newestIn(files), "NODELIST.359");
  EXPECT_TRUE(opened.empty());
  files.addFile("/in/NODELIST.352", header("Friday, December 18, 2026", 352), 2026);
  EXPECT_EQ(newestIn(files), "NODELIST.359");
  EXPECT_EQ(opened, (std::vector<std::string>{"/in/NODELIST.352", "/in/NODELIST.359"}));
}

TEST(FindNewestNodelist, AFirstLineThatCannotBeReadIsAFault) {
  const struct {
    const char* label;
    std::function<void(MemoryFileSystem&)> damage;
    const char* end;
  } cases[] = {
      {"a dangling link",
       [](MemoryFileSystem& f) { f.entries["/in/NODELIST.352"].dangling = true; },
       "fault 2 at 0001:0001 /in/NODELIST.352"},
      {"a file that may not be read",
       [](MemoryFileSystem& f) {
         f.faults.push_back({"/in/NODELIST.352", FileCall::open, 1, EACCES});
       },
       "fault 5 at 0001:0001 /in/NODELIST.352"},
      {"a device error",
       [](MemoryFileSystem& f) {
         f.faults.push_back({"/in/NODELIST.359", FileCall::read, 1, EIO});
       },
       "fault 162 at 0001:0002 /in/NODELIST.359"},
      {"a file gone after the listing",
       [](MemoryFileSystem& f) {
         f.onCall = [&f](FileCall call, const std::string& path) {
           if (call == FileCall::open && path == "/in/NODELIST.352") f.entries.erase(path);
         };
       },
       "NODELIST.359"},
  };
  for (const auto& c : cases) {
    MemoryFileSystem files;
    files.addFile("/in/NODELIST.352", header("Friday, December 18, 2026", 352), 2026);
    files.addFile("/in/NODELIST.359", header("Friday, December 25, 2026", 359), 2026);
    c.damage(files);
    EXPECT_EQ(newestIn(files), c.end) << c.label;
  }
}

TEST(FindNewestNodelist, AFirstLineIsReadNoFurtherThanItsDateCanStand) {
  MemoryFileSystem files;
  files.blockSize = 1000;
  size_t reads = 0;
  files.onCall = [&](FileCall call, const std::string& path) {
    if (call == FileCall::read && path == "/in/NODELIST.002") ++reads;
  };
  // A first line of a megabyte that never ends: only its first 4096 bytes count.
  files.addFile("/in/NODELIST.002",
                std::string(4096 - 13, 'x') + " for January 2, 2027 -- Day number" +
                    std::string(1 << 20, 'y'),
                2026);
  files.addFile("/in/NODELIST.360", header("Friday, December 25, 2026", 360), 2026);
  EXPECT_EQ(newestIn(files), "NODELIST.360") << "the date lies beyond the reach";
  EXPECT_LE(reads, 6U);
  // Within the reach, and beyond the first read's bytes, the date counts.
  files.addFile("/in/NODELIST.002",
                ";A " + std::string(2000, 'x') + " for January 2, 2027 -- Day number 002\r\n",
                2026);
  EXPECT_EQ(newestIn(files), "NODELIST.002") << "the date lies within the reach";
}

// The product's choice against the rule's reference on random directories: names that
// are lists and names that are not, regular files, FIFOs and directories, dangling links,
// stamps and header dates of four years, dates that are none.
TEST(FindNewestNodelist, AgreesWithTheReferenceOnRandomDirectories) {
  std::mt19937 random(20270102);
  const auto pick = [&random](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random);
  };
  const char* const months[] = {"January",   "february", "MARCH",    "April",
                                "May",       "June",     "July",     "August",
                                "September", "October",  "November", "December"};
  for (int round = 0; round < 3000; ++round) {
    MemoryFileSystem files;
    files.addDirectory("/in");
    std::vector<ReferenceEntry> entries;
    std::set<std::string> names;
    const int count = pick(0, 7);
    for (int i = 0; i < count; ++i) {
      ReferenceEntry entry;
      const int day = pick(1, 366);
      const int form = pick(0, 9);
      entry.name = form == 0   ? "NODEDIFF." + std::to_string(day)
                   : form == 1 ? "NODELIST.B" + std::to_string(day % 10)
                   : form == 2 ? "nodelist." + std::to_string(day)
                               : "NODELIST." + std::string(day < 100 && form < 6 ? "0" : "") +
                                     std::to_string(day);
      if (!names.insert(entry.name).second) continue;
      const int kind = pick(0, 19);
      entry.kind = kind < 2   ? ReferenceEntry::Kind::other
                   : kind < 3 ? ReferenceEntry::Kind::danglingLink
                              : ReferenceEntry::Kind::regular;
      entry.stampYear = pick(2024, 2027);
      const int dated = pick(0, 4);
      // Header years about the stamps' and at the ends of the range, leap or not.
      const int years[] = {1979, 1980, 2000, 2024, 2025, 2026, 2027, 2100, 2107, 2108};
      const std::string date = std::string(months[pick(0, 11)]) + " " +
                               std::to_string(pick(0, 32)) + ", " +
                               std::to_string(years[pick(0, 9)]);
      // The date near the start, beyond a short first read, or about the reach's end.
      std::string full(std::array<size_t, 6>{0, 0, 0, 480, 3000, 4040}[pick(0, 5)], 'x');
      full.insert(0, ";A ").append(" Nodelist for Friday, ").append(date);
      full.append(" -- Day number ").append(std::to_string(day)).append(" : 12345");
      entry.firstLine = dated == 0   ? ";A FidoNet Nodelist for day number " + std::to_string(day)
                        : dated == 1 ? ";A FidoNet Nodelist for Friday, " + date + " - Day number 1"
                                     : full;
      const std::string path = "/in/" + entry.name;
      if (entry.kind == ReferenceEntry::Kind::other && pick(0, 1) == 0) {
        files.addDirectory(path);
        files.entries[path].year = entry.stampYear;
      } else {
        files.addFile(path, entry.firstLine + "\r\nZone,1,x\r\n", entry.stampYear);
        files.entries[path].special = entry.kind == ReferenceEntry::Kind::other;
        files.entries[path].dangling = entry.kind == ReferenceEntry::Kind::danglingLink;
      }
      entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(),
              [](const ReferenceEntry& a, const ReferenceEntry& b) { return a.name < b.name; });
    std::string chosen = newestIn(files);
    if (chosen.starts_with("fault 2 at 0001:0001")) chosen = "fault";
    std::string shown;
    for (const ReferenceEntry& entry : entries) {
      shown += entry.name + " kind " + std::to_string(static_cast<int>(entry.kind)) + " stamp " +
               std::to_string(entry.stampYear) + " " + entry.firstLine + "\n";
    }
    EXPECT_EQ(chosen, referenceNewestList(entries, "NODELIST").value_or("none")) << shown;
  }
}

}  // namespace
