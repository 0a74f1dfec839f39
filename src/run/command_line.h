// SPDX-License-Identifier: MIT
// The command-line words, the table of the options they name, and the settings they
// select. The parser, the answers given before a run (--help, --version) and the help
// text all walk the one table.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/run_settings.h"

enum class OptionKind {
  hostWord,           // --help, --version: answered before anything else, and the process ends
  flag,               // sets its flag; the rest of a letter's word changes nothing (-Hold)
  selection,          // a zone, region or net text that counts toward the selection level
  directory,          // a directory, empty when none follows
  optionalDirectory,  // sets its flag and a directory, the current one when none follows
};

struct Option {
  // "-Z", "+Z" (a sign and a letter, matched in either case) or an exact long word
  // ("--crc"); every document that lists the options names it so.
  std::string_view word;
  OptionKind kind;
  bool RunSettings::*flag = nullptr;         // the flag the option sets
  std::string RunSettings::*text = nullptr;  // the field that receives its value
  size_t bound = 0;                          // the value is cut to this length
  SelectionLevel level = 0;                  // what a selection letter adds to the level
  // The option as --help shows it, and its line there (a "\n" starts a line continued
  // under the text). An empty spelling: another option's line names this one too.
  std::string_view helpSpelling;
  std::string_view help;
  std::string_view helpGroup;  // the heading --help puts over the options from this one on
};

// Every option, in the order --help shows them.
std::span<const Option> optionTable();

// The table's option that sets this flag.
const Option& optionSetting(bool RunSettings::*flag);

// True when an argument counts as a word: it holds a character above code 32.
bool isWord(std::string_view argument);

// The arguments that count as words, in order.
std::vector<std::string> commandLineWords(const std::vector<std::string>& arguments);

// The first host word among the words (--help or --version), or nullptr.
const Option* firstHostWord(const std::vector<std::string>& words);

// Applies the words to `settings` in order. Never refuses a word; words that name no
// option are passed over and long values are cut. `currentDirectory` is what -C and -L
// without a directory store.
void parseCommandLine(RunSettings& settings, const std::vector<std::string>& words,
                      std::string_view currentDirectory);
