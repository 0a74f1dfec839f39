// SPDX-License-Identifier: MIT
// Texts and letter rules that several modules share.
#pragma once

#include <string>
#include <string_view>

// The names of the files that a run writes beside its extract, each in its directory: the
// comments file (-C) and the log (-L).
constexpr std::string_view kCommentsFileName = "Nodelist.Cmt";
constexpr std::string_view kLogFileName = "Krel.Log";

// The letter in upper case; every other byte unchanged (no locale).
constexpr char upper(char letter) {
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

// The text with each control byte (0-31 and 127) written as \xHH in upper-case hex, every
// other byte as it is (a backslash too): a word or path of the user's that goes into a
// record of one line (the log, the standard error) can neither end that line nor reach a
// terminal as a control sequence.
inline std::string escapeControlBytes(std::string_view text) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char byte : text) {
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 32 && code != 127) {
      escaped += byte;
      continue;
    }
    escaped += "\\x";
    escaped += kHexDigits[code >> 4U];
    escaped += kHexDigits[code & 15U];
  }
  return escaped;
}
