// SPDX-License-Identifier: MIT
#include "run/command_line.h"

#include <algorithm>

#include "records/text.h"

namespace {

void storeValue(std::string& field, std::string_view value, size_t bound) {
  field.assign(value.substr(0, bound));
}

void applyMinusOption(RunSettings& settings, const std::string& word,
                      std::string_view currentDirectory) {
  const std::string_view value = std::string_view(word).substr(2);
  switch (upper(word[1])) {
    case 'Z':
      storeValue(settings.zoneText, value, kSelectionTextMax);
      settings.selectionLevel = static_cast<SelectionLevel>(settings.selectionLevel + 4);
      break;
    case 'R':
      storeValue(settings.regionText, value, kSelectionTextMax);
      settings.selectionLevel = static_cast<SelectionLevel>(settings.selectionLevel + 2);
      break;
    case 'N':
      storeValue(settings.netText, value, kSelectionTextMax);
      settings.selectionLevel = static_cast<SelectionLevel>(settings.selectionLevel + 1);
      break;
    case 'I': storeValue(settings.inputDir, value, kDirectoryMax); break;
    case 'O': storeValue(settings.outputDir, value, kDirectoryMax); break;
    case 'C':
      settings.writeComments = true;
      storeValue(settings.commentsDir, word.size() < 3 ? currentDirectory : value, kDirectoryMax);
      break;
    case 'L':
      settings.writeLog = true;
      storeValue(settings.logDir, word.size() < 3 ? currentDirectory : value, kDirectoryMax);
      break;
    case 'H': settings.removeHold = true; break;
    case 'D': settings.removeDown = true; break;
    case 'P': settings.removePvt = true; break;
    case 'S': settings.displayStatistics = true; break;
    case 'U': settings.displayProgress = true; break;
    case '1': settings.makeNlOption = true; break;
    default: break;  // unknown letters change nothing
  }
}

// The words beyond the classic options; exact, as the host's conventions have them.
bool applyLongWord(RunSettings& settings, const std::string& word) {
  bool* flag = nullptr;
  if (word == "--crc") flag = &settings.writeOwnCrc;
  if (word == "--check-crc") flag = &settings.checkCrc;
  if (word == "--archives") flag = &settings.readArchives;
  if (flag != nullptr) *flag = true;
  return flag != nullptr;
}

void applyPlusOption(RunSettings& settings, const std::string& word) {
  switch (upper(word[1])) {
    case 'Z': settings.suppressZone = true; break;
    case 'R': settings.suppressRegion = true; break;
    default: break;
  }
}

}  // namespace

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

void parseCommandLine(RunSettings& settings, const std::vector<std::string>& words,
                      std::string_view currentDirectory) {
  for (const std::string& word : words) {
    if (word.size() < 2 || applyLongWord(settings, word)) continue;
    if (word[0] == '-') applyMinusOption(settings, word, currentDirectory);
    if (word[0] == '+') applyPlusOption(settings, word);
  }
}
