// SPDX-License-Identifier: MIT
#include "discover/newest_nodelist.h"

#include <algorithm>
#include <string>
#include <variant>

#include "archives/archive_reader.h"
#include "files/file_failure.h"
#include "files/line_reader.h"
#include "records/run_stop.h"
#include "records/text.h"

namespace {

constexpr size_t kExtensionMax = 3;

int digitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (base == 16 && upper(c) >= 'A' && upper(c) <= 'F') value = upper(c) - 'A' + 10;
  return value;
}

}  // namespace

bool matchesNodelistPattern(std::string_view name, std::string_view base) {
  if (name.size() < base.size()) return false;
  for (size_t i = 0; i < base.size(); ++i) {
    if (upper(name[i]) != upper(base[i])) return false;
  }
  if (name.size() == base.size()) return true;
  const std::string_view extension = name.substr(base.size() + 1);
  return name[base.size()] == '.' && !extension.empty() && extension.size() <= kExtensionMax &&
         extension.find('.') == std::string_view::npos;
}

std::optional<std::uint16_t> parseDayNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  }
  const size_t firstDigit = at;
  unsigned value = 0;
  for (; at < text.size(); ++at) {
    const int digit = digitValue(text[at], base);
    if (digit < 0) return std::nullopt;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
  }
  if (at == firstDigit) return std::nullopt;
  return static_cast<std::uint16_t>(negative ? 0u - value : value);
}

namespace {

// The day number of a name whose base name has `baseLength` characters (characters 10 to
// 12 of a NODELIST.nnn).
std::optional<std::uint16_t> dayNumberOf(std::string_view name, size_t baseLength) {
  if (name.size() < baseLength + 1) return std::nullopt;
  return parseDayNumber(name.substr(baseLength + 1, kExtensionMax));
}

}  // namespace

std::optional<size_t> selectNewestNodelist(const std::vector<ListedEntry>& table) {
  std::optional<size_t> newest;
  std::uint16_t newestDay = 0;
  for (size_t index = 0; index < table.size(); ++index) {
    const std::optional<std::uint16_t> day =
        dayNumberOf(table[index].name, table[index].baseLength);
    if (!day) continue;
    if (!newest || table[index].year > table[*newest].year ||
        (table[index].year == table[*newest].year && *day > newestDay)) {
      newest = index;
      newestDay = *day;
    }
  }
  return newest;
}

std::string outputNameFor(std::string_view listName, size_t baseLength, std::string_view outName) {
  if (outName.empty()) return {};
  const std::string_view extension = listName.substr(std::min(baseLength + 1, listName.size()));
  const std::optional<std::uint16_t> day = parseDayNumber(extension);
  if (!day || *day > 999) return std::string(outName) + "." + std::string(extension);
  std::string digits = std::to_string(*day);
  digits.insert(0, 3 - digits.size(), '0');
  return std::string(outName) + "." + digits;
}

bool matchesArchivePattern(std::string_view name, std::string_view base) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const size_t extension = base.size() + 1;
  return name.size() == extension + kExtensionMax && matchesNodelistPattern(name, base) &&
         archives::isArchiveLetter(name[extension]) && digit(name[extension + 1]) &&
         digit(name[extension + 2]);
}

namespace {

bool isLetter(char c) { return upper(c) >= 'A' && upper(c) <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The value of the digits that end `text` (at most `most` of them), which are taken off
// it; `count` tells how many there were.
int takeTrailingNumber(std::string_view& text, size_t most, size_t& count) {
  count = 0;
  while (count < most && count < text.size() && isDigit(text[text.size() - 1 - count])) ++count;
  int value = 0;
  for (const char digit : text.substr(text.size() - count)) value = value * 10 + (digit - '0');
  text.remove_suffix(count);
  return value;
}

bool takeSuffix(std::string_view& text, std::string_view suffix) {
  if (!text.ends_with(suffix)) return false;
  text.remove_suffix(suffix.size());
  return true;
}

int daysInMonth(int month, int year) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

constexpr std::string_view kMonthNames[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};

}  // namespace

std::optional<int> headerYear(std::string_view firstLine) {
  constexpr std::string_view kMarker = " -- Day number";
  size_t marker = 0;
  while (marker + kMarker.size() <= firstLine.size() &&
         !equalIgnoringCase(firstLine.substr(marker, kMarker.size()), kMarker)) {
    ++marker;
  }
  if (marker + kMarker.size() > firstLine.size()) return std::nullopt;
  std::string_view date = firstLine.substr(0, marker);
  size_t digits = 0;
  const int year = takeTrailingNumber(date, 5, digits);
  if (digits != 4 || year < 1980 || year > 2107 || !takeSuffix(date, ", ")) return std::nullopt;
  const int day = takeTrailingNumber(date, 3, digits);
  if (digits < 1 || digits > 2 || !takeSuffix(date, " ")) return std::nullopt;
  size_t letters = 0;
  while (letters < date.size() && isLetter(date[date.size() - 1 - letters])) ++letters;
  const std::string_view month = date.substr(date.size() - letters);
  for (int number = 1; number <= 12; ++number) {
    if (equalIgnoringCase(month, kMonthNames[number - 1])) {
      if (day < 1 || day > daysInMonth(number, year)) return std::nullopt;
      return year;
    }
  }
  return std::nullopt;
}

namespace {

// A candidate as the listing found it.
struct Candidate {
  ChosenNodelist list;
  host::EntryFacts facts;
  bool examined = true;  // facts.year is known: the entry was looked at
};

// Throws the input's RunStop for a candidate that failed, naming it.
[[noreturn]] void failCandidate(const Status& failure, FileOperation operation,
                                const std::string& path) {
  failFileOperation(failure, FileRole::input, operation, path);
}

// A regular file that is gone when it is opened was removed after the listing: passed
// over. A link whose target is missing fails.
bool vanished(const Status& failure, const Candidate& candidate) {
  return failure == kFileNotFound && candidate.facts.kind == host::EntryKind::regular;
}

// The start of a source's first line, a failed read naming the candidate.
std::string firstLineStart(host::OpenSource source, size_t most, const std::string& path) {
  try {
    return readFirstLineStart(std::move(source), most);
  } catch (RunStop& stop) {
    if (auto* fileFailure = std::get_if<FileFailure>(&stop.cause)) fileFailure->path = path;
    throw;
  }
}

// The start of a plain list's first line, up to `most` bytes of it; nothing when the
// candidate vanished.
std::optional<std::string> readListStart(host::FileSystem& fileSystem, const std::string& path,
                                         const Candidate& candidate, size_t most) {
  std::string start;
  bool opened = false;
  const Status failure = fileSystem.readFileStart(path, most, start, opened);
  if (!opened && vanished(failure, candidate)) return std::nullopt;
  if (failure) failCandidate(failure, opened ? FileOperation::read : FileOperation::open, path);
  return firstLineStart(host::bytesSource(std::move(start), {}), most, path);
}

// The year that ranks a candidate: its header's, else its time stamp's; nothing when the
// candidate vanished.
std::optional<int> rankingYear(host::FileSystem& fileSystem, const std::string& path,
                               const Candidate& candidate) {
  if (candidate.list.member) {
    host::OpenSource source;
    const Status failure =
        archives::openArchiveMember(fileSystem, path, *candidate.list.member, source);
    if (vanished(failure, candidate)) return std::nullopt;
    if (failure) failCandidate(failure, FileOperation::open, path);
    return headerYear(firstLineStart(std::move(source), kHeaderDateReach, path))
        .value_or(candidate.facts.year);
  }
  // A plain list's first line is read at one go. A header's date stands near its start:
  // the first read is short, and only a longer first line without a year in it is read
  // again, as far as the date may stand.
  std::optional<std::string> line = readListStart(fileSystem, path, candidate, kHeaderFirstRead);
  if (!line) return std::nullopt;
  std::optional<int> year = headerYear(*line);
  if (!year && line->size() == kHeaderFirstRead) {
    line = readListStart(fileSystem, path, candidate, kHeaderDateReach);
    if (!line) return std::nullopt;
    year = headerYear(*line);
  }
  if (year) return year;
  // Only a list without a date needs its time stamp.
  return candidate.examined ? candidate.facts.year : fileSystem.examineEntry(path).year;
}

}  // namespace

std::optional<ChosenNodelist> findNewestNodelist(host::FileSystem& fileSystem,
                                                 const std::string& inputDir, bool readArchives,
                                                 std::string_view base) {
  const auto isNodelistName = [base](std::string_view name) {
    return matchesNodelistPattern(name, base) && dayNumberOf(name, base.size()).has_value();
  };
  std::vector<Candidate> candidates;
  std::vector<std::string> names;
  std::vector<host::EntryKind> kinds;
  if (fileSystem.readDirectoryKinds(inputDir, names, kinds)) names.clear();
  for (size_t at = 0; at < names.size(); ++at) {
    std::string& name = names[at];
    const bool plain = isNodelistName(name);
    if (!plain && !(readArchives && matchesArchivePattern(name, base))) continue;
    const std::string path = inputDir + name;
    // Only a regular file is a list: anything else is passed over unopened, so that
    // nothing waits. A link whose target is missing stays, to fail at its open. What the
    // listing tells for certain is not looked at here: a plain list's time stamp is wanted
    // only where its header has no date.
    const bool examined = !plain || kinds[at] == host::EntryKind::unknown;
    const host::EntryFacts facts =
        examined ? fileSystem.examineEntry(path) : host::EntryFacts{kinds[at]};
    if (facts.kind == host::EntryKind::other || facts.kind == host::EntryKind::absent) continue;
    if (plain) {
      candidates.push_back({{name, name, std::nullopt}, facts, examined});
      continue;
    }
    const archives::MemberSearch archive =
        archives::searchArchiveMember(fileSystem, path, isNodelistName);
    Candidate candidate{{{}, name, std::nullopt}, facts};
    if (vanished(archive.failure, candidate)) continue;
    if (archive.failure) {
      failCandidate(archive.failure, archive.atOpen ? FileOperation::open : FileOperation::read,
                    path);
    }
    if (!archive.found) continue;
    candidate.list.name = archive.found->name;
    candidate.list.member = archive.found->index;
    candidates.push_back(std::move(candidate));
  }
  // A single candidate is taken as it is: nothing of it has anything to decide.
  if (candidates.size() <= 1) {
    if (candidates.empty()) return std::nullopt;
    return candidates.front().list;
  }
  std::vector<ListedEntry> table;
  std::vector<size_t> ranked;  // the candidate of each row
  table.reserve(candidates.size());
  for (size_t index = 0; index < candidates.size(); ++index) {
    const Candidate& candidate = candidates[index];
    const std::optional<int> year =
        rankingYear(fileSystem, inputDir + candidate.list.file, candidate);
    if (!year) continue;
    table.push_back({candidate.list.name, *year, base.size()});
    ranked.push_back(index);
  }
  const std::optional<size_t> newest = selectNewestNodelist(table);
  if (!newest) return std::nullopt;
  return candidates[ranked[*newest]].list;
}
