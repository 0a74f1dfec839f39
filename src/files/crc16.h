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
