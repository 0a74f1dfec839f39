// SPDX-License-Identifier: MIT
// The cut's entries as data and as the mailer's node lines: receivers of the cut that write
// each entry of the extract (Zone, Region, Host, hub and node lines, after the filters) to a
// JSON Lines file, a CSV file or binkd's node lines. Each reads the fields the sink split,
// and writes a line with one call, so that it costs the cut little more than its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "extract/cut_sink.h"
#include "extract/node_fields.h"
#include "extract/nodelist_files.h"

// The list's own record, the JSON file's first line: its file name, its day number (the
// name's digits after the dot), its header's year (as discovery reads the date) and CRC
// field, each null where there is
// none. With `crcLater` the CRC is five blanks, for putCrcAt once it is known; the offset
// of those five is returned then.
std::optional<std::uint64_t> writeListRecord(OutputFile& json, std::string_view listName,
                                             std::string_view header,
                                             std::optional<std::uint32_t> crc, bool crcLater);

// Appends the bytes as a JSON string: ASCII as itself, the bytes beyond it as code page
// 437's characters in UTF-8, quotes, backslashes and control bytes escaped; `blanks` turns
// "_" into " ", as the list writes blanks in its texts.
void appendJsonString(std::string& out, std::string_view bytes, bool blanks = false);

// One JSON object a line for each entry of the cut.
CutReceiver jsonReceiver(OutputFile& json);

// The CSV header row, then a row for each entry of the cut; fields with a comma, a quote or
// a line end are quoted, the bytes kept.
CutReceiver csvReceiver(OutputFile& csv);

// What the binkd lines left out: nodes flagged IBN that give no host to call.
struct BinkdTally {
  unsigned written = 0;
  unsigned leftOut = 0;
};

// The domain of the binkd lines: --domain='s, else the --list= name, else fidonet, in lower
// case.
std::string binkdDomain(std::string_view domainName, std::string_view listName);

// The hosts a binkp mailer calls for an entry, "host:port" joined by ";": those its IBN
// flags name, else those of its INA flags, else its name field when that is a DNS name or
// an IPv4 address; each with its own port, or every port the IBN flags give (24554 for an
// IBN that gives none). Empty when the entry has no IBN flag (`binkp` false) or no host.
std::string binkdHosts(const NodeFields& fields, bool& binkp);

// A "node Z:N/F@DOMAIN HOSTS -" line for each entry of the cut that has IBN and a host, the
// first line of an address only.
CutReceiver binkdReceiver(OutputFile& binkd, std::string domain, BinkdTally& tally);
