// SPDX-License-Identifier: MIT
// Words kept in a file: a word "@PATH" of the command line stands for the words of that
// file, so that a unit or a batch file names one file per network instead of a long line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"

// How a words file's text splits into words.
enum class WordFileText { words, unterminatedQuote, noWord, wordsFileInside };

struct SplitWordFile {
  WordFileText verdict = WordFileText::words;
  std::vector<std::string> words;
  std::string wordsFileWord;  // the word beginning with "@", for wordsFileInside
};

// Splits UTF-8 text (a byte-order mark skipped) at blanks and line ends. A double quote
// anywhere in a word starts or ends a part that may hold blanks, and is dropped; a
// backslash is an ordinary character. "#" at the start of a word comments out the rest of
// its line. Words that hold nothing above code 32 are no words, as on the command line.
SplitWordFile splitWordFile(std::string_view text);

// The command line with its words files read in, and the first file that was refused.
struct ExpandedWords {
  std::vector<std::string> words;
  // One line for the standard error, empty when every file was read. A refused file gives
  // no words; its refusal stands at `refusalAt` among `words`, where its "@" word stood.
  std::string refusal;
  size_t refusalAt = 0;
};

// Reads the file of each word that begins with "@" in place of that word.
ExpandedWords expandWordFiles(host::FileSystem& fileSystem, const std::vector<std::string>& words);
