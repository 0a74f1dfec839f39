// SPDX-License-Identifier: MIT
#include "files/crc16.h"

#include <array>
#include <cstddef>

#include "kernels/carryless_fold.h"

namespace {

constexpr std::uint16_t kPolynomial = 0x1021;

// The CRC after the eight bits of its top byte have been shifted out, one at a time.
constexpr std::uint16_t shiftOutByte(std::uint16_t crc) {
  for (int bit = 0; bit < 8; ++bit) {
    crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ kPolynomial : crc << 1);
  }
  return crc;
}

// Table k gives the CRC of a byte followed by k zero bytes, from a CRC of 0.
using Tables = std::array<std::array<std::uint16_t, 256>, 16>;

constexpr Tables makeTables() {
  Tables tables{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    tables[0][byte] = shiftOutByte(static_cast<std::uint16_t>(byte << 8));
  }
  for (size_t k = 1; k < tables.size(); ++k) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      const std::uint16_t previous = tables[k - 1][byte];
      tables[k][byte] = static_cast<std::uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
    }
  }
  return tables;
}

constexpr Tables kTables = makeTables();

std::uint16_t updateByte(std::uint16_t crc, unsigned char byte) {
  return static_cast<std::uint16_t>((crc << 8) ^ kTables[0][(crc >> 8) ^ byte]);
}

std::uint16_t updateBySlices(std::uint16_t crc, std::string_view bytes) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = at + bytes.size();
  // The CRC meets only the first two bytes of a step; the other fourteen go straight to
  // their tables.
  for (; end - at >= 16; at += 16) {
    crc = static_cast<std::uint16_t>(
        kTables[15][at[0] ^ (crc >> 8)] ^ kTables[14][at[1] ^ (crc & 0xFF)] ^ kTables[13][at[2]] ^
        kTables[12][at[3]] ^ kTables[11][at[4]] ^ kTables[10][at[5]] ^ kTables[9][at[6]] ^
        kTables[8][at[7]] ^ kTables[7][at[8]] ^ kTables[6][at[9]] ^ kTables[5][at[10]] ^
        kTables[4][at[11]] ^ kTables[3][at[12]] ^ kTables[2][at[13]] ^ kTables[1][at[14]] ^
        kTables[0][at[15]]);
  }
  for (; at < end; ++at) crc = updateByte(crc, *at);
  return crc;
}

// The digits of a header's CRC field.
constexpr unsigned kCrcFieldDigits = 5;

// Below this the tables are as fast as folding and its set-up.
constexpr size_t kFoldingMinimum = 256;

}  // namespace

std::uint16_t updateCrc16(std::uint16_t crc, std::string_view bytes) {
  if (bytes.size() < kFoldingMinimum || !kernels::canFoldCrc16()) return updateBySlices(crc, bytes);
  const size_t folded = bytes.size() & ~size_t{63};
  const std::array<unsigned char, 16> rest = kernels::foldForCrc16(crc, bytes.data(), folded);
  crc =
      updateBySlices(0, std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
  return updateBySlices(crc, bytes.substr(folded));
}

std::optional<size_t> crcFieldOffset(std::string_view header) {
  CrcFieldScan scan;
  scanCrcField(scan, header);
  const std::optional<CrcField> field = crcFieldOf(scan);
  if (!field) return std::nullopt;
  return static_cast<size_t>(field->offset);
}

void scanCrcField(CrcFieldScan& scan, std::string_view bytes) {
  using State = CrcFieldScan::State;
  // Only the text after the last colon counts: a piece that holds one is looked at from
  // there on, and one without is passed over once the field is spoilt.
  std::uint64_t at = scan.taken;  // the offset of the byte looked at
  scan.taken += bytes.size();
  if (const size_t colon = bytes.rfind(':'); colon != std::string_view::npos) {
    scan.state = State::leadingBlanks;
    scan.digits = 0;
    scan.value = 0;
    at += colon + 1;
    bytes.remove_prefix(colon + 1);
  }
  for (const char c : bytes) {
    const bool digit = c >= '0' && c <= '9';
    switch (scan.state) {
      case State::none: return;
      case State::leadingBlanks:
        if (digit) {
          scan.state = State::digits;
          scan.digitsAt = at;
        } else if (c != ' ') {
          scan.state = State::none;
        }
        break;
      case State::digits:
        if (c == ' ') {
          scan.state = State::trailingBlanks;
        } else if (!digit || scan.digits == kCrcFieldDigits) {
          scan.state = State::none;  // a sixth digit spoils the field too
        }
        break;
      case State::trailingBlanks:
        if (c != ' ') scan.state = State::none;
        break;
    }
    if (scan.state == State::digits) {
      ++scan.digits;
      scan.value = scan.value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    ++at;
  }
}

std::optional<CrcField> crcFieldOf(const CrcFieldScan& scan) {
  using State = CrcFieldScan::State;
  if ((scan.state != State::digits && scan.state != State::trailingBlanks) ||
      scan.digits != kCrcFieldDigits) {
    return std::nullopt;
  }
  return CrcField{scan.digitsAt, scan.value};
}
