// SPDX-License-Identifier: MIT
#include "check/check_rules.h"

#include <cassert>
#include <iterator>

namespace {

using R = CheckRule;
constexpr CheckLevel kError = CheckLevel::error;
constexpr CheckLevel kWarning = CheckLevel::warning;

constexpr CheckRuleRow kRules[] = {
    {R::lineEnd, "line-end", kWarning, "FTS-5000 5", "lines end with CR LF (told once a list)"},
    {R::sevenBit, "seven-bit", kWarning, "FTS-5000 5", "the text is printable 7-bit ASCII"},
    {R::lineLength, "line-length", kWarning, "FTS-5000 5", "a line holds at most 157 characters"},
    {R::lineCut, "line-cut", kError, "FTS-5000 5",
     "a line is within the 4096 characters a reader keeps"},
    {R::blank, "blank", kError, "FTS-5000 5.3", "an entry holds no blank; _ stands for one"},
    {R::comment, "comment", kWarning, "FTS-5000 5",
     "a comment's ; is followed by A, E, F, S, U or a blank"},
    {R::fields, "fields", kError, "FTS-5000 5.3",
     "a line is a comment or an entry of at least seven fields"},
    {R::keyword, "keyword", kError, "FTS-5000 5.3",
     "the first field is Zone, Region, Host, Hub, Pvt, Hold, Down or empty"},
    {R::number, "number", kError, "FTS-5000 5.3", "the number field is a number from 0 to 32767"},
    {R::structure, "structure", kError, "FTS-5000 5.3",
     "every Region, Host and node line stands inside a zone"},
    {R::hubPlace, "hub-place", kWarning, "FTS-5000 5.3", "a Hub stands inside a net"},
    {R::duplicate, "duplicate", kError, "FTS-5000 5.3",
     "a zone once in the list, a region or net once in its zone, a node once in its part"},
    {R::unpublished, "unpublished", kError, "FTS-5000 5.3", "a Pvt entry's phone is -Unpublished-"},
    {R::phone, "phone", kWarning, "FTS-5000 5.3",
     "the phone is -Unpublished- or digit groups joined by -"},
    {R::baud, "baud", kError, "FTS-5000 5.3",
     "the speed is 300, 1200, 2400, 4800, 9600, 14400, 16800, 19200, 28800 or 33600"},
    {R::flagSyntax, "flag-syntax", kError, "FTS-5001 4", "no flag is empty"},
    {R::flagLength, "flag-length", kError, "FTS-5001 4", "a flag holds at most 32 characters"},
    {R::flagUnknown, "flag-unknown", kWarning, "FTS-5001 5",
     "a flag before U is one the standard defines"},
    {R::flagValue, "flag-value", kError, "FTS-5001 5.9",
     "INA names a host; Internet flags' hosts, e-mail addresses and ports are sound"},
    {R::flagBare, "flag-bare", kWarning, "FTS-5001 5.9",
     "IEM gives the address that mail goes to (readers take a bare IEM for none)"},
    {R::userFlag, "user-flag", kWarning, "FTS-5001 6.1", "the user flags stand after one U flag"},
    {R::header, "header", kError, "FTS-5000 5.2",
     "the first line is an ;A comment that gives the day number (1 to 366)"},
    {R::headerDate, "header-date", kWarning, "FTS-5000 5.2",
     "the header gives the list's date as DAY, MONTH D, YYYY"},
    {R::dayNumber, "day-number", kError, "FTS-5000 5.2",
     "the header's date is real, and its weekday and day number agree with it"},
    {R::fileDay, "file-day", kError, "FTS-5000 4",
     "the file's extension is the header's day number"},
    {R::crcField, "crc-field", kWarning, "FTS-5000 5.2",
     "the header ends with a five-digit CRC field"},
    {R::crc, "crc", kError, "FTS-5000 5.2", "the header's CRC is the CRC-16 of the lines after it"},
    {R::ctrlZ, "ctrl-z", kWarning, "FTS-5000 5",
     "the list ends with one Ctrl-Z and nothing after it"},
};

constexpr bool rulesInOrder() {
  for (size_t i = 0; i < std::size(kRules); ++i) {
    if (static_cast<size_t>(kRules[i].rule) != i) return false;
  }
  return static_cast<size_t>(CheckRule::ctrlZ) + 1 == std::size(kRules);
}
static_assert(rulesInOrder());

std::string padded(std::string_view text, size_t width) {
  std::string cell(text);
  cell.resize(std::max(width, text.size()), ' ');
  return cell;
}

}  // namespace

std::span<const CheckRuleRow> checkRules() { return kRules; }

const CheckRuleRow& checkRule(CheckRule rule) { return kRules[static_cast<size_t>(rule)]; }

std::string_view levelWord(CheckLevel level) {
  return level == CheckLevel::error ? "error" : "warning";
}

std::string checkRulesText() {
  size_t nameWidth = 0;
  size_t sectionWidth = 0;
  for (const CheckRuleRow& row : kRules) {
    nameWidth = std::max(nameWidth, row.name.size());
    sectionWidth = std::max(sectionWidth, row.section.size());
  }
  std::string text;
  for (const CheckRuleRow& row : kRules) {
    text += padded(row.name, nameWidth + 2) + padded(levelWord(row.level), 9) +
            padded(row.section, sectionWidth + 2) + std::string(row.text) + "\n";
  }
  return text;
}
