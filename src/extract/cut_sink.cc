// SPDX-License-Identifier: MIT
#include "extract/cut_sink.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>

#include "kernels/byte_scan.h"

namespace {

// Reads the line's number and address; a line that opens a part moves the place.
void readAddress(CutSink& sink, CutLine& line) {
  line.number = numberField(line.text);
  CutAddress& place = sink.place;
  switch (line.kind) {
    case LineKind::zone: place = {line.number.value, kNoNumber, line.number.value, 0}; break;
    case LineKind::region:
      place.region = line.number.value;
      place.net = line.number.value;
      break;
    case LineKind::host: place.net = line.number.value; break;
    default: break;
  }
  line.address = place;
  line.address.node = opensPart(line.kind) ? 0 : line.number.value;
}

// The line with its kind and, where a receiver needs them, its number and address.
CutLine readLine(CutSink& sink, std::string_view text, bool suppressed) {
  const LineKind kind = lineKind(text);
  CutLine line{text, kind, !suppressed && !sink.removed[static_cast<size_t>(kind)], {}, {}};
  if (sink.addresses && hasAddress(kind)) readAddress(sink, line);
  if (sink.splitsFields && hasAddress(kind)) {
    splitNodeFields(text, sink.fields);
    line.fields = &sink.fields;
  }
  return line;
}

}  // namespace

CutSink makeCutSink(const RunSettings& settings, std::vector<CutReceiver> receivers) {
  CutSink sink;
  sink.receivers = std::move(receivers);
  sink.plain = plainLines(settings);
  for (size_t kind = 0; kind < kLineKinds; ++kind) {
    sink.removed[kind] = removedByFilter(settings, static_cast<LineKind>(kind));
  }
  for (const CutReceiver& receiver : sink.receivers) {
    assert((receiver.line || !receiver.takesRunsByLine) && "runs by line go to `line`");
    sink.runsByLine = sink.runsByLine || receiver.takesRunsByLine;
    sink.addresses = sink.addresses || receiver.needsAddresses || receiver.takesRunsByLine;
    sink.splitsFields = sink.splitsFields || receiver.needsFields;
  }
  return sink;
}

void handLine(CutSink& sink, std::string_view text, bool suppressed) {
  const CutLine line = readLine(sink, text, suppressed);
  for (const CutReceiver& receiver : sink.receivers) {
    if (receiver.line) receiver.line(line);
  }
}

void handNodeRun(CutSink& sink, const NodeRun& run, bool suppressed) {
  CutRun cut{run.bytes, run.lines, {}, !suppressed, sink.place};
  cut.ofKind[static_cast<size_t>(LineKind::node)] = run.nodes;
  for (size_t i = 0; i < sink.plain.kinds.count; ++i) {
    cut.ofKind[static_cast<size_t>(sink.plain.kind[i])] = run.ofKind[i];
  }
  for (const CutReceiver& receiver : sink.receivers) {
    if (!receiver.takesRunsByLine && receiver.nodeRun) receiver.nodeRun(cut);
  }
  if (!sink.runsByLine) return;
  // Every line of a run ends with CR LF, and a CR ends a line: each CR is a line's end. The
  // CRs of 64 bytes at a time as the bits of a word: a search call a line cost more than it.
  const std::string_view bytes = run.bytes;
  size_t at = 0;
  const auto hand = [&](size_t end) __attribute__((always_inline)) {
    assert(end + 1 < bytes.size() && bytes[end + 1] == '\n');
    const CutLine line = readLine(sink, bytes.substr(at, end - at), suppressed);
    for (const CutReceiver& receiver : sink.receivers) {
      if (receiver.takesRunsByLine) receiver.line(line);
    }
    at = end + 2;
  };
  constexpr size_t kBlock = kernels::kByteBlockSize;
  size_t block = 0;
  for (; block + kBlock <= bytes.size(); block += kBlock) {
    for (std::uint64_t ends =
             kernels::matchByte(kernels::loadByteBlock(bytes.data() + block), '\r');
         ends != 0; ends &= ends - 1) {
      hand(block + static_cast<size_t>(std::countr_zero(ends)));
    }
  }
  if (block < bytes.size()) {
    char tail[kBlock] = {};
    std::memcpy(tail, bytes.data() + block, bytes.size() - block);
    for (std::uint64_t ends = kernels::matchByte(kernels::loadByteBlock(tail), '\r'); ends != 0;
         ends &= ends - 1) {
      hand(block + static_cast<size_t>(std::countr_zero(ends)));
    }
  }
}

void finishCut(CutSink& sink, bool complete) {
  for (const CutReceiver& receiver : sink.receivers) {
    if (receiver.finish) receiver.finish(complete);
  }
}
