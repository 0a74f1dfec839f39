// SPDX-License-Identifier: MIT
// The CRC-16 of a list's body as the line reader sees its lines: each line followed by
// CR LF when it ended with a line end of any kind (a CR, an LF, or a CR with its LF), the
// last one as it is when it has none. Taken piece by piece, in any cut of the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The body is taken this much at a time, so that the bytes it looks at are still in the
// cache when they are summed.
constexpr size_t kBodyCrcPiece = size_t{64} * 1024;

struct BodyCrc {
  std::uint16_t crc = 0;
  bool afterReturn = false;  // the last byte taken was a CR
};

// Takes the next bytes of the body, as they stand in the input.
void updateBodyCrc(BodyCrc& body, std::string_view bytes);
// The CRC of everything taken, once the data has ended.
std::uint16_t finishBodyCrc(const BodyCrc& body);
