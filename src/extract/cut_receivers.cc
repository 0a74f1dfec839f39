// SPDX-License-Identifier: MIT
#include "extract/cut_receivers.h"

#include <cstdint>
#include <utility>

namespace {

constexpr std::string_view kSeparatorLine = ";";

// The counter of each kind that the extract writes; none for Zone lines, which no counter
// counts, and for the kinds the extract does not write.
using Counter = std::uint16_t NodeCounters::*;
Counter counterOf(LineKind kind) {
  switch (kind) {
    case LineKind::region: return &NodeCounters::regions;
    case LineKind::host: return &NodeCounters::hosts;
    case LineKind::hub: return &NodeCounters::hubs;
    case LineKind::pvt: return &NodeCounters::privates;
    case LineKind::hold: return &NodeCounters::hold;
    case LineKind::down: return &NodeCounters::down;
    case LineKind::node: return &NodeCounters::nodes;
    case LineKind::zone:
    case LineKind::listedComment:
    case LineKind::otherComment:
    case LineKind::other: return nullptr;
  }
  return nullptr;
}

void add(NodeCounters& counters, LineKind kind, unsigned lines) {
  const Counter counter = counterOf(kind);
  if (counter != nullptr) counters.*counter = static_cast<std::uint16_t>(counters.*counter + lines);
}

OpenedPart openedPart(LineKind kind) {
  return kind == LineKind::zone     ? OpenedPart::zone
         : kind == LineKind::region ? OpenedPart::region
                                    : OpenedPart::net;
}

}  // namespace

CutReceiver extractReceiver(OutputFile& output) {
  CutReceiver receiver;
  receiver.line = [&output](const CutLine& line) {
    if (!line.inCut || !hasAddress(line.kind)) return;
    if (opensPart(line.kind)) writeLine(output, kSeparatorLine);
    writeLine(output, line.text);
  };
  receiver.nodeRun = [&output](const CutRun& run) {
    if (run.inCut) writeLines(output, run.bytes);
  };
  return receiver;
}

CutReceiver commentsReceiver(OutputFile& comments) {
  CutReceiver receiver;
  receiver.line = [&comments](const CutLine& line) {
    if (line.inCut && line.kind == LineKind::listedComment) writeLine(comments, line.text);
  };
  return receiver;
}

CutReceiver countingReceiver(NodeCounters& counters) {
  CutReceiver receiver;
  receiver.line = [&counters](const CutLine& line) {
    if (line.inCut) add(counters, line.kind, 1);
  };
  receiver.nodeRun = [&counters](const CutRun& run) {
    if (!run.inCut) return;
    for (const LineKind kind :
         {LineKind::node, LineKind::hub, LineKind::pvt, LineKind::hold, LineKind::down}) {
      add(counters, kind, run.ofKind[static_cast<size_t>(kind)]);
    }
  };
  return receiver;
}

CutReceiver progressReceiver(OpeningReport report) {
  CutReceiver receiver;
  receiver.line = [report = std::move(report)](const CutLine& line) {
    if (!line.inCut || !opensPart(line.kind)) return;
    report(openedPart(line.kind), line.number.commaAfter ? line.number.text : std::string_view());
  };
  receiver.needsAddresses = true;
  return receiver;
}
