// SPDX-License-Identifier: MIT
// The fields of an entry line, split once for every reader of them: the exports and the
// checker see the same keyword, number, texts and flags.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// A flag as written: "CM" (no value), "INA:host", "IBN:host:port" (the value is all after
// the first colon).
struct NodeFlag {
  std::string_view name;
  std::string_view value;
  bool hasValue = false;  // a colon follows the name, even with nothing after it
};

// An entry line's fields as written, none with its commas. The views point into the line.
struct NodeFields {
  std::string_view keyword;  // "Zone", "Hub", ... or empty for a plain node
  std::string_view number;
  std::string_view name;
  std::string_view location;
  std::string_view sysop;
  std::string_view phone;
  std::string_view baud;
  std::string_view flagText;                // everything after the baud field's comma, as written
  std::vector<NodeFlag> flags;              // the flags before a "U" flag, in the order written
  std::vector<std::string_view> userFlags;  // the flags after it
  size_t fieldCount = 0;                    // every comma-separated field, flags included
};

// Splits an entry line (no line end) into `fields`, reusing its vectors. False when the
// line has fewer than the seven fields every entry has; `fields` then holds those it had.
bool splitNodeFields(std::string_view line, NodeFields& fields);

// The flag's name and value: the text before the first colon, and all after it.
NodeFlag splitFlag(std::string_view flag);
