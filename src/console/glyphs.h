// SPDX-License-Identifier: MIT
// How one byte of a text is shown on the terminal: always as a visible character, never as
// a control sequence.
#pragma once

#include <string_view>

// Printable ASCII as itself; any other byte as its code page 437 glyph in UTF-8, or as '?'
// where the terminal does not take UTF-8.
std::string_view glyphFor(unsigned char byte, bool utf8);
