// SPDX-License-Identifier: MIT
// The command-line words, the table of the options they name, and the settings they
// select. The parser, the answers given before a run (--help, --version) and the help
// text all walk the one table.
#pragma once

#include <cstddef>
#include <cstdint>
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
  name,               // --list=NAME: a base name of files, written after the word's "="
  days,               // --max-age=DAYS: a number of days, written after the word's "="
  file,               // --json=FILE: a file's path as given, written after the word's "="
  wordsFile,          // @FILE: read in before the words are walked (word_files.h)
};

struct Option {
  // "-Z", "+Z" (a sign and a letter, matched in either case), an exact long word ("--crc")
  // or a long word and its value ("--list=" and a name); every document that lists the
  // options names it so.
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
  std::string_view helpGroup;    // the heading --help puts over the options from this one on
  std::string_view valueName;    // what a refusal says the option needs ("a directory")
  std::string_view windowsHelp;  // its line in Windows' help, where that differs
  std::uint16_t RunSettings::*days = nullptr;  // the field that receives a number of days
};

// Every option, in the order --help shows them.
std::span<const Option> optionTable();

// The table's option that sets this flag, or this text.
const Option& optionSetting(bool RunSettings::*flag);
const Option& optionSetting(std::string RunSettings::*text);
const Option& optionSetting(std::uint16_t RunSettings::*days);

// True when an argument counts as a word: it holds a character above code 32.
bool isWord(std::string_view argument);

// The arguments that count as words, in order.
std::vector<std::string> commandLineWords(const std::vector<std::string>& arguments);

// The first host word among the words (--help or --version), or nullptr.
const Option* firstHostWord(const std::vector<std::string>& words);

// Why the words are refused, as one line for the standard error, naming the first word
// refused: an unknown word, a selection letter or -O without a value, a bad name; then an
// -O that is missing where the host needs it (or -I with --diffs), and equal names. Empty
// when the words are accepted, and for no words at all (the usage screen). A refusal of
// words that are not among them (a words file's) is `placed` before the word `placedAt`:
// the words before it are refused first.
std::string commandLineRefusal(const std::vector<std::string>& words, std::string_view placed = {},
                               size_t placedAt = 0);

// Applies the words to `settings` in order: a letter's value is the rest of its word, or
// the next word when the letter stands alone and that word begins with neither "-" nor
// "+"; a later value replaces an earlier one, and each of -Z, -R and -N counts once toward
// the selection level. Refuses nothing (commandLineRefusal does): words that name no
// option are passed over, long values are cut. `currentDirectory` is what -C and -L
// without a directory store.
void parseCommandLine(RunSettings& settings, const std::vector<std::string>& words,
                      std::string_view currentDirectory);
