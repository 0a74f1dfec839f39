// SPDX-License-Identifier: MIT
// Texts and letter rules that several modules share.
#pragma once

#include <string_view>

// The comments file's name in its directory.
constexpr std::string_view kCommentsFileName = "Nodelist.Cmt";

// The letter in upper case; every other byte unchanged (no locale).
constexpr char upper(char letter) {
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}
