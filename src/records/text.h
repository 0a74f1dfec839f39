// SPDX-License-Identifier: MIT
// Texts and letter rules that several modules share.
#pragma once

#include <string_view>

// The names of the files that a run writes beside its extract, each in its directory: the
// comments file (-C) and the log (-L).
constexpr std::string_view kCommentsFileName = "Nodelist.Cmt";
constexpr std::string_view kLogFileName = "Krel.Log";

// The letter in upper case; every other byte unchanged (no locale).
constexpr char upper(char letter) {
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}
