// SPDX-License-Identifier: MIT
// The rules that --check holds a list to, each with its name (written after a finding),
// its level, the section of the FTSC standard it comes from, and a line that says it.
// --check-rules and the manual page print this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum class CheckLevel : std::uint8_t { error, warning };

enum class CheckRule : std::uint8_t {
  lineEnd,
  sevenBit,
  lineLength,
  lineCut,
  blank,
  comment,
  fields,
  keyword,
  number,
  structure,
  hubPlace,
  duplicate,
  unpublished,
  phone,
  baud,
  flagSyntax,
  flagLength,
  flagUnknown,
  flagValue,
  flagBare,
  userFlag,
  header,
  headerDate,
  dayNumber,
  fileDay,
  crcField,
  crc,
  ctrlZ,
};

constexpr size_t kCheckRules = static_cast<size_t>(CheckRule::ctrlZ) + 1;

struct CheckRuleRow {
  CheckRule rule;
  std::string_view name;
  CheckLevel level;
  std::string_view section;
  std::string_view text;
};

// Every rule, in the order of CheckRule.
std::span<const CheckRuleRow> checkRules();

const CheckRuleRow& checkRule(CheckRule rule);

std::string_view levelWord(CheckLevel level);

// The table as --check-rules prints it: a line a rule, its columns padded.
std::string checkRulesText();
