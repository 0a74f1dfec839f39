// SPDX-License-Identifier: MIT
#include "files/body_crc.h"

#include <algorithm>
#include <bit>

#include "files/crc16.h"
#include "kernels/byte_scan.h"
#include "kernels/carryless_fold.h"

namespace {

// The first offset in [from, to) before which a byte must be put for the bytes to read as
// lines ended by CR LF: a CR before an LF that follows none, an LF after a CR that none
// follows; `to` when there is none. `afterReturn` tells whether a CR stands before `from`.
// (The reader's line-end rule in the bit-mask form that looks at 64 bytes at once.)
size_t findMissingLineEndByte(const char* data, size_t from, size_t to, bool afterReturn) {
  size_t at = from;
  for (; to - at >= kernels::kByteBlockSize; at += kernels::kByteBlockSize) {
    const kernels::ByteBlock block = kernels::loadByteBlock(data + at);
    const bool before = at == from ? afterReturn : data[at - 1] == '\r';
    const std::uint64_t returns = kernels::matchByte(block, '\r');
    const std::uint64_t feeds = kernels::matchByte(block, '\n');
    const std::uint64_t odd = feeds ^ ((returns << 1) | (before ? 1 : 0));
    if (odd != 0) return at + static_cast<size_t>(std::countr_zero(odd));
  }
  for (; at < to; ++at) {
    const bool before = at == from ? afterReturn : data[at - 1] == '\r';
    if ((data[at] == '\n') != before) return at;
  }
  return to;
}

}  // namespace

void updateBodyCrc(BodyCrc& body, std::string_view bytes) {
  const char* data = bytes.data();
  size_t from = 0;
  bool afterReturn = body.afterReturn;
  while (from < bytes.size()) {
    // Lines ended by CR LF alone, the usual case, are looked at and summed in one pass.
    const kernels::FoldedRun run =
        kernels::foldPairedRun(body.crc, data + from, bytes.size() - from, '\r', '\n', afterReturn);
    if (run.size > 0) {
      body.crc = updateCrc16(
          0, std::string_view(reinterpret_cast<const char*>(run.folded.data()), run.folded.size()));
      from += run.size;
      afterReturn = data[from - 1] == '\r';
      continue;
    }
    const size_t to = std::min(bytes.size(), from + kBodyCrcPiece);
    const size_t missing = findMissingLineEndByte(data, from, to, afterReturn);
    body.crc = updateCrc16(body.crc, std::string_view(data + from, missing - from));
    if (missing == to) {
      afterReturn = data[to - 1] == '\r';
      from = to;
      continue;
    }
    const bool bareLineFeed = data[missing] == '\n';
    body.crc = updateCrc16(body.crc, bareLineFeed ? "\r" : "\n");
    afterReturn = bareLineFeed;  // the byte put in now stands before `missing`
    from = missing;
  }
  body.afterReturn = afterReturn;
}

std::uint16_t finishBodyCrc(const BodyCrc& body) {
  return body.afterReturn ? updateCrc16(body.crc, "\n") : body.crc;
}
