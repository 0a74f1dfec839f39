// SPDX-License-Identifier: MIT
// --check: a list's bytes taken block by block, cut into lines as the line reader cuts
// them (a CR or an LF ends a line, a CR takes one LF after it along, a Ctrl-Z ends the
// data), and each line of the selection held to the rules of check_rules.h. The bytes are
// marked a window at a time (line ends, commas, colons, blanks, odd bytes) in one pass, and
// the rules walk each line's fields by those marks. Each finding
// is written as "PATH:LINE: error|warning: text [RULE]" and a line end, in input order, into
// one buffer that is handed on in pieces. Memory is one line, that buffer, the marks of two
// windows and three bit sets of 32768 numbers, whatever the list's size.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "check/check_rules.h"
#include "extract/line_classifier.h"
#include "files/body_crc.h"
#include "kernels/byte_marks.h"
#include "records/run_settings.h"

// What is checked: the path the findings name, the list's file name (its extension is a
// day number), and the selection (level 0: the whole list).
struct CheckTarget {
  std::string path;
  std::string fileName;
  SelectionLevel level = 0;
  std::string zoneText;
  std::string regionText;
  std::string netText;
};

// One bit for each number 0 to 32767.
using NumberSet = std::array<std::uint64_t, 512>;

enum class LineEnd : std::uint8_t { returnAndFeed, feedOnly, returnOnly, none };

struct ListCheck {
  CheckTarget target;
  std::function<void(std::string_view)> write;  // takes the findings' lines, a piece at a time
  std::string findings;                         // the findings not yet handed to `write`
  std::int32_t zone = kNoNumber;                // the selection's numbers
  std::int32_t region = kNoNumber;
  std::int32_t net = kNoNumber;
  // The line being gathered: its first kCurrentLineMax bytes and its whole length.
  std::string line;
  std::uint64_t lineLength = 0;
  bool lineStarted = false;
  bool afterReturn = false;    // a CR ended the last line: an LF right after it belongs to it
  bool dataEnded = false;      // a Ctrl-Z was met
  std::uint64_t afterEnd = 0;  // bytes after the Ctrl-Z
  std::uint64_t lines = 0;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::array<std::uint64_t, kCheckRules> byRule = {};
  bool lineEndTold = false;
  bool unpublishedSpellingTold = false;
  // The header's CRC field; the body's CRC, from the line after the header on.
  std::optional<std::uint32_t> headerCrc;
  BodyCrc body;
  // The selection: the part of each level that the lines stand in is the selected one.
  bool zoneSelected = false;
  bool regionSelected = false;
  bool netSelected = false;
  bool found = false;
  bool zoneSeen = false;
  LineKind partOpener = LineKind::other;  // the kind of the line that opened the part
  NumberSet zones = {};
  NumberSet nets = {};              // of the zone: regions and hosts
  NumberSet nodes = {};             // of the part: hubs and nodes
  LineKind kind = LineKind::other;  // the kind of the line being checked
  // The marks of the window of a piece being checked, and of a line gathered across pieces:
  // made by a check alone, so that other runs start in as little memory as before.
  std::unique_ptr<kernels::ByteMarks> marks;
  std::unique_ptr<kernels::ByteMarks> lineMarks;
};

// Readies the check of one list; `write` takes the findings' lines, each with its "\n", in
// pieces of whole lines.
void startListCheck(ListCheck& check, CheckTarget target,
                    std::function<void(std::string_view)> write);

// Takes the next bytes of the list, as they stand, in any cut.
void takeListBytes(ListCheck& check, std::string_view bytes);

// The list's bytes have all been taken: the last line, the Ctrl-Z and the CRC are told, and
// every finding is handed on.
void finishListCheck(ListCheck& check);

// Hands on the findings gathered so far (before a run stops halfway).
void handOnFindings(ListCheck& check);

// "N errors, M warnings in PATH" and a line end.
std::string checkSummary(const ListCheck& check);
