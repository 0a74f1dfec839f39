// SPDX-License-Identifier: MIT
// The CRC-16 that a nodelist's header line carries for the list's body: polynomial 0x1021,
// initial value 0, no reflection, no final xor ("123456789" gives 0x31C3). Long runs are
// folded by carry-less multiplication where the processor has it; the rest is taken
// sixteen bytes a step from tables (slicing by 16).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The CRC of `bytes` continued from `crc` (0 for the start of the data).
std::uint16_t updateCrc16(std::uint16_t crc, std::string_view bytes);

// Where the header line's CRC field stands: the text after its last colon is blanks, then
// exactly five decimal digits, then nothing or blanks (": 22374"); the offset of the first
// digit, or nothing when the header has no field.
std::optional<size_t> crcFieldOffset(std::string_view header);

// The same rule over a header taken piece by piece, in constant memory: a first line may
// be longer than any buffer of the run.
struct CrcFieldScan {
  enum class State { none, leadingBlanks, digits, trailingBlanks };
  State state = State::none;
  std::uint64_t taken = 0;     // the header's bytes taken so far
  std::uint64_t digitsAt = 0;  // the offset of the first digit after the last colon
  unsigned digits = 0;
  std::uint32_t value = 0;
};

// Takes the header's next bytes.
void scanCrcField(CrcFieldScan& scan, std::string_view bytes);

// The field once the whole header has been taken: its offset and value, or nothing.
struct CrcField {
  std::uint64_t offset = 0;
  std::uint32_t value = 0;
};
std::optional<CrcField> crcFieldOf(const CrcFieldScan& scan);
