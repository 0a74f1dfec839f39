// SPDX-License-Identifier: MIT
// Where the scanners hand what they read: each line of the selection, or a run of node
// lines at once, with its kind and address, to a list of receivers that each decide what
// they write. A receiver that needs each node line by itself takes runs line by line; the
// others take a run's bytes in one piece, and a run then costs one call each.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "extract/line_classifier.h"
#include "extract/node_fields.h"
#include "files/line_reader.h"
#include "records/run_settings.h"

// A line's address as far as the lines before it tell: a Zone line is z:z/0, a Region line
// z:r/0, a Host line z:n/0, a hub or a node z:n/f, with n the number of the last part
// opened. kNoNumber where the field holds none; region is kNoNumber outside a region.
struct CutAddress {
  std::int32_t zone = kNoNumber;
  std::int32_t region = kNoNumber;
  std::int32_t net = kNoNumber;
  std::int32_t node = kNoNumber;
  bool operator==(const CutAddress&) const = default;
};

struct CutLine {
  std::string_view text;  // without its line end; valid during the call only
  LineKind kind = LineKind::other;
  // Neither in a part that +Z or +R leaves out nor of a kind that -H, -D or -P takes out.
  bool inCut = true;
  // Read where a receiver needs addresses (or takes runs line by line); empty otherwise, so
  // that a cut without such a receiver parses no number.
  NumberField number;
  CutAddress address;
  // An entry's fields, split once for every receiver that reads them; null otherwise, and
  // for a line of no address.
  const NodeFields* fields = nullptr;
};

// Node lines and the plain lines beside them, each with its CR LF, as they are written.
struct CutRun {
  std::string_view bytes;  // valid during the call only
  unsigned lines = 0;
  unsigned ofKind[kLineKinds] = {};  // lines of each kind: nodes, hubs, Pvt, Hold, Down
  bool inCut = true;
  // The zone, region and net its lines stand in (no line of a run opens a part), where a
  // receiver needs addresses: a line's address is this with its own number.
  CutAddress place;
};

// What a receiver does with each event; an empty one is not called.
struct CutReceiver {
  std::function<void(const CutLine&)> line;
  std::function<void(const CutRun&)> nodeRun;
  // Reads CutLine::number and address.
  bool needsAddresses = false;
  // A run's lines come to `line` one at a time, with their addresses, instead of nodeRun.
  bool takesRunsByLine = false;
  // Reads CutLine::fields.
  bool needsFields = false;
  // Told when the scanners are done: whether every section was found.
  std::function<void(bool complete)> finish;
};

struct CutSink {
  std::vector<CutReceiver> receivers;
  PlainLines plain;               // the kinds that runs take beside node lines
  bool removed[kLineKinds] = {};  // the kinds that -H, -D and -P take out
  bool runsByLine = false;        // a receiver takes runs line by line
  bool addresses = false;         // a receiver needs addresses
  bool splitsFields = false;      // a receiver reads the entries' fields
  NodeFields fields;              // the fields of the line being handed, reused line by line
  CutAddress place;               // the zone, region and net opened last
};

// A sink that hands on to the receivers, in their order, with the run's settings' filters.
CutSink makeCutSink(const RunSettings& settings, std::vector<CutReceiver> receivers);

// Hands a line to every receiver; `suppressed` when it stands in a part that +Z or +R
// leaves out. Where a receiver needs addresses, a Zone, Region or Host line moves the place.
void handLine(CutSink& sink, std::string_view line, bool suppressed);

// Hands a run that readNodeRun read with the sink's plain kinds: whole to the receivers
// that take it so, line by line to the others.
void handNodeRun(CutSink& sink, const NodeRun& run, bool suppressed);

// Tells every receiver that the scanners are done.
void finishCut(CutSink& sink, bool complete);
