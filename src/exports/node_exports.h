// SPDX-License-Identifier: MIT
// The cut's entries as data and as the mailer's node lines: receivers of the cut that write
// each entry of the extract (Zone, Region, Host, hub and node lines, after the filters) to a
// JSON Lines file, a CSV file or binkd's node lines. Each reads the fields the sink split,
// and writes a line with one call, so that it costs the cut little more than its bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "extract/cut_sink.h"
#include "extract/node_fields.h"
#include "extract/nodelist_files.h"

// Whether no byte of the text needs an escape in a JSON string, or makes a CSV field quoted
// but a comma: looked at once for a whole line, so that its fields need no look of their own.
bool needsNoJsonEscape(std::string_view bytes);
bool needsNoCsvQuote(std::string_view bytes);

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

// The addresses that binkd lines were written for, so that an address gets its first line
// only: a bit a number for the net being written, whose nodes are noted as they come; when
// another net comes they go to a stream of bytes, about one a node, linked to that net's
// span before, and a net that comes again reads its spans back. Node numbers beyond 32767,
// which no list gives, are kept apart.
struct BinkdAddresses {
  std::deque<std::uint8_t> stream;        // grows by blocks: no copy of all of it
  std::vector<std::uint16_t> current;     // the nodes of the net being written
  std::uint64_t net = ~std::uint64_t{0};  // zone and net of the one being written
  bool again = false;                     // it came before
  std::vector<std::uint64_t> nodeBits;
  // Where each net's last span stands, by blocks of 32768 nets of a zone.
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> lastSpans;
  // The block looked up last, which the next net mostly shares: no hash a net.
  std::uint64_t lastBlock = ~std::uint64_t{0};
  std::vector<std::uint64_t>* spansOfLastBlock = nullptr;
  std::set<std::pair<std::uint64_t, std::uint32_t>> large;
};

// True the first time an address comes, and notes it.
bool firstTimeOf(BinkdAddresses& written, const CutAddress& address);

// What the hosts of an entry are found with, kept from line to line.
struct BinkdScratch {
  struct HostPort {
    std::string_view host;
    std::string_view port;  // empty: every port the IBN flags give
  };
  std::vector<HostPort> hosts;
  std::vector<std::string_view> ports;
  std::vector<std::pair<size_t, size_t>> pairs;  // where each host:port stands
  // What the line gives them from: its name field, its IBN flags and its INA flags' values;
  // and its number field, a node's number in a run.
  std::string_view number;
  std::string_view name;
  std::vector<NodeFlag> ibn;
  std::vector<std::string_view> ina;
};

// The domain of the binkd lines: --domain='s, else the --list= name, else fidonet, in lower
// case.
std::string binkdDomain(std::string_view domainName, std::string_view listName);

// The hosts a binkp mailer calls for an entry line, "host:port" joined by ";": those its IBN
// flags name, else those of its INA flags, else its name field when that is a DNS name or
// an IPv4 address; each with its own port, or every port the IBN flags give (24554 for an
// IBN that gives none). Empty when the entry has no IBN flag (`binkp` false) or no host.
std::string binkdHosts(std::string_view line, bool& binkp);

// The same into `hosts`, with vectors kept from line to line; false without IBN.
bool appendBinkdHosts(std::string& hosts, std::string_view line, BinkdScratch& scratch);

// Where the bytes "IBN" first stand in the text from `from` on, or npos: a line without them
// has no IBN flag and needs no split.
size_t findIbn(std::string_view text, size_t from);
inline bool mentionsIbn(std::string_view line) {
  return findIbn(line, 0) != std::string_view::npos;
}

// A "node Z:N/F@DOMAIN HOSTS -" line for each entry of the cut that has IBN and a host, the
// first line of an address only.
CutReceiver binkdReceiver(OutputFile& binkd, std::string domain, BinkdTally& tally);
