// SPDX-License-Identifier: MIT
#include "run/command_line.h"

#include <algorithm>
#include <cassert>

#include "records/text.h"

namespace {

using S = RunSettings;
using K = OptionKind;

// The rows of the table by kind; `group` heads the help's lines from that row on.
constexpr Option selection(std::string_view word, std::string S::*text, SelectionLevel level,
                           std::string_view spelling, std::string_view help,
                           std::string_view group = {}) {
  return {word, K::selection, nullptr, text, kSelectionTextMax, level, spelling, help, group};
}
constexpr Option directory(std::string_view word, bool S::*setting, std::string S::*text,
                           std::string_view spelling, std::string_view help,
                           std::string_view group = {}) {
  const OptionKind kind = setting == nullptr ? K::directory : K::optionalDirectory;
  return {word, kind, setting, text, kDirectoryMax, 0, spelling, help, group};
}
constexpr Option flag(std::string_view word, bool S::*setting, std::string_view spelling = {},
                      std::string_view help = {}, std::string_view group = {}) {
  return {word, K::flag, setting, nullptr, 0, 0, spelling, help, group};
}
constexpr Option hostWord(std::string_view word) {
  return {word, K::hostWord, nullptr, nullptr, 0, 0, {}, {}, {}};
}

// A new option is a row here and a field of RunSettings; a test fails until the manual
// page and the README name it too.
constexpr Option kOptions[] = {
    selection("-Z", &S::zoneText, kZoneLetter, "-Zzone", "the zone to extract", "Selection"),
    selection("-R", &S::regionText, kRegionLetter, "-Rregion",
              "the region of that zone (needs -Z)"),
    selection("-N", &S::netText, kNetLetter, "-Nnet", "the net of that region (needs -Z and -R)"),
    directory("-I", nullptr, &S::inputDir, "-Idir", "the directory of the input nodelists",
              "Files"),
    directory("-O", nullptr, &S::outputDir, "-Odir",
              "the directory of the output nodelist (not the input one)"),
    directory("-C", &S::writeComments, &S::commentsDir, "-C[dir]",
              "write the extract's comments to Nodelist.Cmt in dir (default:\n"
              "the current directory)"),
    directory("-L", &S::writeLog, &S::logDir, "-L[dir]",
              "append a record of the run to Krel.Log in dir (default: the\n"
              "current directory), for runs from cron"),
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
    flag("-S", &S::displayStatistics, "-S", "show the statistics      -U   show the progress",
         "Screen"),
    flag("-U", &S::displayProgress),
    // Named in the help's own usage lines.
    hostWord("--help"),
    hostWord("--version"),
};

bool isLongWord(const Option& option) { return option.word.starts_with("--"); }

// The option a word names: an exact long word, or a sign and a letter in either case (the
// digit 1 only as itself); nullptr for any other word.
const Option* optionOf(std::string_view word) {
  for (const Option& option : kOptions) {
    if (isLongWord(option)) {
      if (word == option.word) return &option;
    } else if (word.size() >= 2 && word[0] == option.word[0] && upper(word[1]) == option.word[1]) {
      return &option;
    }
  }
  return nullptr;
}

void storeValue(std::string& field, std::string_view value, size_t bound) {
  field.assign(value.substr(0, bound));
}

void applyOption(RunSettings& settings, const Option& option, std::string_view word,
                 std::string_view currentDirectory) {
  const std::string_view value = isLongWord(option) ? std::string_view{} : word.substr(2);
  if (option.flag != nullptr) settings.*option.flag = true;
  switch (option.kind) {
    case K::selection:
      storeValue(settings.*option.text, value, option.bound);
      settings.selectionLevel = static_cast<SelectionLevel>(settings.selectionLevel + option.level);
      break;
    case K::directory: storeValue(settings.*option.text, value, option.bound); break;
    case K::optionalDirectory:
      storeValue(settings.*option.text, value.empty() ? currentDirectory : value, option.bound);
      break;
    case K::flag:
    case K::hostWord: break;
  }
}

}  // namespace

std::span<const Option> optionTable() { return kOptions; }

const Option& optionSetting(bool RunSettings::*flag) {
  const Option* found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                     [&](const Option& option) { return option.flag == flag; });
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

void parseCommandLine(RunSettings& settings, const std::vector<std::string>& words,
                      std::string_view currentDirectory) {
  for (const std::string& word : words) {
    const Option* option = optionOf(word);
    if (option != nullptr) applyOption(settings, *option, word, currentDirectory);
  }
}
