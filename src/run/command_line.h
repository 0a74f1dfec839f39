// SPDX-License-Identifier: MIT
// The command-line words and the settings they select.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/run_settings.h"

// True when an argument counts as a word: it holds a character above code 32.
bool isWord(std::string_view argument);

// The arguments that count as words, in order.
std::vector<std::string> commandLineWords(const std::vector<std::string>& arguments);

// Applies the words to `settings` in order. Never refuses a word; words that name no
// option are passed over and long values are cut. `currentDirectory` is what -C and -L
// without a directory store.
void parseCommandLine(RunSettings& settings, const std::vector<std::string>& words,
                      std::string_view currentDirectory);
