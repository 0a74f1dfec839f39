// SPDX-License-Identifier: MIT
#include "run/command_line.h"

#include <algorithm>
#include <cassert>
#include <optional>

#include "files/file_names.h"
#include "host/file_system.h"
#include "records/text.h"

namespace {

using S = RunSettings;
using K = OptionKind;

// The rows of the table by kind; `group` heads the help's lines from that row on, and
// `windowsHelp` stands for `help` in the help of Windows where it is given.
constexpr Option selection(std::string_view word, std::string S::*text, SelectionLevel level,
                           std::string_view spelling, std::string_view help,
                           std::string_view valueName, std::string_view group = {}) {
  return {word, K::selection, nullptr,   text, kSelectionTextMax, level, spelling,
          help, group,        valueName, {}};
}
constexpr Option directory(std::string_view word, bool S::*setting, std::string S::*text,
                           std::string_view spelling, std::string_view help,
                           std::string_view group = {}, std::string_view windowsHelp = {}) {
  const OptionKind kind = setting == nullptr ? K::directory : K::optionalDirectory;
  return {word,     kind, setting, text,          kDirectoryMax, 0,
          spelling, help, group,   "a directory", windowsHelp};
}
constexpr Option flag(std::string_view word, bool S::*setting, std::string_view spelling = {},
                      std::string_view help = {}, std::string_view group = {},
                      std::string_view windowsHelp = {}) {
  return {word, K::flag, setting, nullptr, 0, 0, spelling, help, group, {}, windowsHelp};
}
constexpr Option name(std::string_view word, std::string S::*text, std::string_view spelling,
                      std::string_view help) {
  return {word, K::name,  nullptr, text, kNameMax,
          0,    spelling, help,    {},   "a name of 1 to 8 letters, digits, _ or -",
          {}};
}
constexpr Option days(std::string_view word, std::uint16_t S::*field, std::string_view spelling,
                      std::string_view help) {
  return {word, K::days,  nullptr, nullptr, 0,
          0,    spelling, help,    {},      "a number of days from 1 to 366",
          {},   field};
}
constexpr Option file(std::string_view word, std::string S::*text, std::string_view spelling,
                      std::string_view help, std::string_view group = {}) {
  return {word, K::file, nullptr, text, kDirectoryMax, 0, spelling, help, group, "a file name", {}};
}
constexpr Option wordsFile(std::string_view word, std::string_view spelling, std::string_view help,
                           std::string_view group) {
  return {word, K::wordsFile, nullptr, nullptr, 0, 0, spelling, help, group, {}, {}};
}
constexpr Option hostWord(std::string_view word) {
  return {word, K::hostWord, nullptr, nullptr, 0, 0, {}, {}, {}, {}, {}};
}

// A new option is a row here and a field of RunSettings; a test fails until the manual
// page and the README name it too.
constexpr Option kOptions[] = {
    selection("-Z", &S::zoneText, kZoneLetter, "-Z zone", "the zone to extract", "a zone",
              "Selection"),
    selection("-R", &S::regionText, kRegionLetter, "-R region",
              "the region of that zone (needs -Z)", "a region"),
    selection("-N", &S::netText, kNetLetter, "-N net", "the net of that region (needs -Z and -R)",
              "a net"),
    directory("-I", nullptr, &S::inputDir, "-I dir",
              "the directory of the input nodelists (default: /)", "Files",
              "the directory of the input nodelists (default: \\, the root\n"
              "of the current drive)"),
    directory("-O", nullptr, &S::outputDir, "-O dir",
              "the directory of the output nodelist, not the input one\n(must be given)", {},
              "the directory of the output nodelist, not the input one\n"
              "(default: \\, the root of the current drive)"),
    directory("-C", &S::writeComments, &S::commentsDir, "-C [dir]",
              "write the extract's comments to Nodelist.Cmt in dir (default:\n"
              "the current directory)"),
    directory("-L", &S::writeLog, &S::logDir, "-L [dir]",
              "append a record of the run to Krel.Log in dir (default: the\n"
              "current directory), for runs from cron",
              {},
              "append a record of the run to Krel.Log in dir (default: the\n"
              "current directory), for runs from the Task Scheduler"),
    flag("-H", &S::removeHold, "-H, -D, -P", "leave out the nodes flagged Hold, Down, Pvt",
         "Output"),
    flag("-D", &S::removeDown),
    flag("-P", &S::removePvt),
    flag("-1", &S::makeNlOption, "-1", "leave the header line out (for MakeNl)"),
    flag("+Z", &S::suppressZone, "+Z, +R", "leave out the zone's or region's own lines"),
    flag("+R", &S::suppressRegion),
    flag("--crc", &S::writeOwnCrc, "--crc",
         "put the extract's own CRC-16 into its header's CRC field"),
    flag("--check-crc", &S::checkCrc, "--check-crc",
         "refuse an input whose body does not match its header's CRC\n"
         "(exit status 8); the previous extract stays"),
    flag("--archives", &S::readArchives, "--archives",
         "also read NODELIST.Znn (ZIP) and NODELIST.Lnn (LZH) archives"),
    flag("--diffs", &S::applyDiffs, "--diffs",
         "first bring the list up to date with the input directory's\n"
         "nodediffs (needs -I; exit status 9 when one does not apply)",
         {},
         "first bring the list up to date with the input directory's\n"
         "nodediffs (exit status 9 when one does not apply)"),
    flag("--check", &S::checkList, "--check",
         "check the list's lines against FTS-5000 and FTS-5001 and name\n"
         "each fault; no extract, no -O (exit status 6 on an error)"),
    flag("--no-sync", &S::noSync, "--no-sync",
         "do not sync the new files to the disk before they take\ntheir names"),
    name("--list=", &S::listName, "--list=NAME", "the lists are NAME.nnn instead of NODELIST.nnn"),
    name("--diff=", &S::diffName, "--diff=NAME", "the diffs are NAME.nnn instead of NODEDIFF.nnn"),
    days("--max-age=", &S::maxAgeDays, "--max-age=DAYS",
         "end with exit status 7 when the list cut is more than DAYS\n"
         "days old (1 to 366); the extract is kept"),
    name("--out-name=", &S::outName, "--out-name=NAME",
         "the extract is NAME.nnn instead of the list's own name"),
    flag("--prune", &S::prune, "--prune",
         "after exit status 0 or 7, remove the other lists of the\n"
         "extract's name from the output directory; with --diffs also\n"
         "the lists and plain diffs that this run applied in the input\n"
         "directory"),
    file("--json=", &S::jsonPath, "--json=FILE",
         "also write the extract's entries to FILE as JSON Lines, after\n"
         "a first line of the list's name, day, year and CRC",
         "Exports (written with the extract, all or none)"),
    file("--csv=", &S::csvPath, "--csv=FILE",
         "also write them to FILE as CSV (RFC 4180, a header row)"),
    file("--binkd=", &S::binkdPath, "--binkd=FILE",
         "also write binkd's node lines for the entries flagged IBN\n"
         "to FILE, for binkd.conf to include"),
    name("--domain=", &S::domainName, "--domain=NAME",
         "the domain of those lines (default: the --list= name, else\nfidonet; needs --binkd=)"),
    flag("-S", &S::displayStatistics, "-S", "show the statistics", "Screen"),
    flag("-U", &S::displayProgress, "-U", "show the progress"),
    wordsFile("@", "@FILE",
              "the words of FILE in this word's place: split at blanks and\n"
              "line ends, a \"quoted part\" may hold blanks, # starts a comment",
              "Words kept in a file"),
    // Named in the help's own usage lines.
    hostWord("--help"),
    hostWord("--version"),
    hostWord("--check-rules"),
};

bool isLongWord(const Option& option) { return option.word.starts_with("--"); }

// A long word whose value follows its "=" in the same word.
bool takesValueAfterEquals(const Option& option) {
  return option.kind == K::name || option.kind == K::days || option.kind == K::file;
}

// The words that a checking run refuses, for it writes no file: each a row.
constexpr std::string_view kNotWithCheck[] = {"-O",      "-C",          "--crc",     "--check-crc",
                                              "--json=", "--csv=",      "--binkd=",  "--domain=",
                                              "--prune", "--out-name=", "--max-age="};

bool refusedWithCheck(const Option& option) {
  return std::find(std::begin(kNotWithCheck), std::end(kNotWithCheck), option.word) !=
         std::end(kNotWithCheck);
}

// The option a word names: an exact long word (a name's word and its value), or a sign and
// a letter in either case (the digit 1 only as itself); nullptr for any other word.
const Option* optionOf(std::string_view word) {
  for (const Option& option : kOptions) {
    if (option.kind == K::wordsFile) continue;  // no such word is left to be read here
    if (takesValueAfterEquals(option)) {
      if (word.starts_with(option.word)) return &option;
    } else if (isLongWord(option)) {
      if (word == option.word) return &option;
    } else if (word.size() >= 2 && word[0] == option.word[0] && upper(word[1]) == option.word[1]) {
      return &option;
    }
  }
  return nullptr;
}

bool takesValue(const Option& option) {
  return option.kind == K::selection || option.kind == K::directory ||
         option.kind == K::optionalDirectory;
}

// One word read: the option it names (nullptr for an unknown word) and its value, which is
// the rest of the word or, for a letter alone, the next word when that is no option.
struct Step {
  size_t index = 0;  // of its first word
  const Option* option = nullptr;
  std::string_view word;
  std::string_view value;
  // A long word given without its "=" ("--max-age 14"): the option it would name, and the
  // next word as its value; the step itself names no option.
  const Option* withoutEquals = nullptr;
};

// The option that a word names once an "=" is put after it, when that takes its value so.
const Option* optionWithoutEquals(std::string_view word) {
  const Option* option = optionOf(std::string(word) + "=");
  return option != nullptr && takesValueAfterEquals(*option) &&
                 option->word.size() == word.size() + 1
             ? option
             : nullptr;
}

std::vector<Step> stepsOf(const std::vector<std::string>& words) {
  std::vector<Step> steps;
  for (size_t i = 0; i < words.size(); ++i) {
    Step step{i, optionOf(words[i]), words[i], {}};
    const bool nextIsValue =
        i + 1 < words.size() && words[i + 1][0] != '-' && words[i + 1][0] != '+';
    if (step.option != nullptr && step.option->kind != K::hostWord) {
      step.value = step.word.substr(takesValueAfterEquals(*step.option) ? step.option->word.size()
                                    : isLongWord(*step.option)          ? step.word.size()
                                                                        : 2);
      if (step.value.empty() && takesValue(*step.option) && nextIsValue) step.value = words[++i];
    } else if (step.option == nullptr) {
      step.withoutEquals = optionWithoutEquals(step.word);
      if (step.withoutEquals != nullptr && nextIsValue) step.value = words[++i];
    }
    steps.push_back(step);
  }
  return steps;
}

// The number of days of a --max-age= value: decimal digits alone, 1 to 366.
std::optional<std::uint16_t> daysOf(std::string_view value) {
  if (value.empty() || value.size() > 3 ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  unsigned days = 0;
  for (const char digit : value) days = days * 10 + static_cast<unsigned>(digit - '0');
  if (days < 1 || days > kMaxAgeMost) return std::nullopt;
  return static_cast<std::uint16_t>(days);
}

void storeValue(std::string& field, std::string_view value, size_t bound) {
  field.assign(value.substr(0, bound));
}

void applyOption(RunSettings& settings, const Step& step, std::string_view currentDirectory) {
  const Option& option = *step.option;
  if (option.flag != nullptr) settings.*option.flag = true;
  switch (option.kind) {
    case K::selection:
      storeValue(settings.*option.text, step.value, option.bound);
      settings.selectionLevel = static_cast<SelectionLevel>(settings.selectionLevel | option.level);
      break;
    case K::directory:
    case K::name:
    case K::file: storeValue(settings.*option.text, step.value, option.bound); break;
    case K::days: settings.*option.days = daysOf(step.value).value_or(0); break;
    case K::optionalDirectory:
      storeValue(settings.*option.text, step.value.empty() ? currentDirectory : step.value,
                 option.bound);
      break;
    case K::flag:
    case K::wordsFile:
    case K::hostWord: break;
  }
}

bool isNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool isSoundName(std::string_view name) {
  return !name.empty() && name.size() <= kNameMax &&
         std::all_of(name.begin(), name.end(), isNameCharacter);
}

bool sameLetters(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return upper(x) == upper(y); });
}

std::string needs(std::string_view word, const Option& option) {
  return "krelnl: " + escapeControlBytes(word) + " needs " + std::string(option.valueName) +
         " (exit 2)\n";
}

// The refusal at a word of its own, or empty.
std::string refusalAt(const Step& step) {
  if (step.withoutEquals != nullptr) {
    const Option& option = *step.withoutEquals;
    const std::string shown = step.value.empty()
                                  ? std::string(option.helpSpelling)
                                  : std::string(option.word) + escapeControlBytes(step.value);
    return "krelnl: " + escapeControlBytes(step.word) +
           (step.value.empty() ? "" : " " + escapeControlBytes(step.value)) + " is written " +
           shown + " (exit 2)\n";
  }
  if (step.option == nullptr) {
    return "krelnl: unknown option '" + escapeControlBytes(step.word) + "' (see krelnl --help)\n";
  }
  const Option& option = *step.option;
  const bool required = option.kind == K::selection ||
                        (option.text == &S::outputDir && host::writtenDirectoriesMustBeGiven());
  if (required && step.value.empty()) return needs(step.word.substr(0, 2), option);
  if (option.kind == K::name && !isSoundName(step.value)) return needs(option.word, option);
  if (option.kind == K::days && !daysOf(step.value)) return needs(option.word, option);
  if (option.kind == K::file && step.value.empty()) return needs(option.word, option);
  return {};
}

}  // namespace

std::span<const Option> optionTable() { return kOptions; }

const Option& optionSetting(bool RunSettings::*flag) {
  const Option* found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                     [&](const Option& option) { return option.flag == flag; });
  assert(found != std::end(kOptions));
  return *found;
}

const Option& optionSetting(std::string RunSettings::*text) {
  const Option* found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                     [&](const Option& option) { return option.text == text; });
  assert(found != std::end(kOptions));
  return *found;
}

const Option& optionSetting(std::uint16_t RunSettings::*days) {
  const Option* found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                     [&](const Option& option) { return option.days == days; });
  assert(found != std::end(kOptions));
  return *found;
}

bool isWord(std::string_view argument) {
  return std::any_of(argument.begin(), argument.end(),
                     [](char c) { return static_cast<unsigned char>(c) > 32; });
}

std::vector<std::string> commandLineWords(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  std::copy_if(arguments.begin(), arguments.end(), std::back_inserter(words),
               [](const std::string& argument) { return isWord(argument); });
  return words;
}

const Option* firstHostWord(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    const Option* option = optionOf(word);
    if (option != nullptr && option->kind == K::hostWord) return option;
  }
  return nullptr;
}

std::string commandLineRefusal(const std::vector<std::string>& words, std::string_view placed,
                               size_t placedAt) {
  if (words.empty()) return std::string(placed);  // without a refusal, the usage screen
  for (const Step& step : stepsOf(words)) {
    if (!placed.empty() && step.index >= placedAt) return std::string(placed);
    std::string refusal = refusalAt(step);
    if (!refusal.empty()) return refusal;
  }
  if (!placed.empty()) return std::string(placed);
  RunSettings settings;
  parseCommandLine(settings, words, {});
  if (settings.checkList) {
    for (const Step& step : stepsOf(words)) {
      if (step.option != nullptr && refusedWithCheck(*step.option)) {
        return "krelnl: " + std::string(step.option->word) + " is refused with " +
               std::string(optionSetting(&S::checkList).word) + " (exit 2)\n";
      }
    }
  }
  // The host's root is no place to write into by default.
  if (host::writtenDirectoriesMustBeGiven()) {
    const Option& output = optionSetting(&S::outputDir);
    if (settings.outputDir.empty() && !settings.checkList) return needs(output.word, output);
    if (settings.applyDiffs && settings.inputDir.empty()) {
      return "krelnl: " + std::string(optionSetting(&S::applyDiffs).word) + " needs " +
             std::string(optionSetting(&S::inputDir).word) +
             ", the directory it writes into (exit 2)\n";
    }
  }
  if (!settings.domainName.empty() && settings.binkdPath.empty()) {
    return "krelnl: " + std::string(optionSetting(&S::domainName).word) + " needs " +
           std::string(optionSetting(&S::binkdPath).word) + ", the file it names (exit 2)\n";
  }
  const std::string_view list = listBaseName(settings);
  const std::string_view diff = diffBaseName(settings);
  if (sameLetters(list, diff)) {
    return "krelnl: " + std::string(optionSetting(&S::listName).word) + " and " +
           std::string(optionSetting(&S::diffName).word) +
           " name the same files: " + escapeControlBytes(list) + " (exit 2)\n";
  }
  return {};
}

void parseCommandLine(RunSettings& settings, const std::vector<std::string>& words,
                      std::string_view currentDirectory) {
  for (const Step& step : stepsOf(words)) {
    if (step.option != nullptr) applyOption(settings, step, currentDirectory);
  }
}
