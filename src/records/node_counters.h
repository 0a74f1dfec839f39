// SPDX-License-Identifier: MIT
// The counts of lines written to the output nodelist, kept by the classifier and shown by
// the statistics panel.
#pragma once

#include <cstdint>

// Lines written to the output nodelist by kind, each wrapping modulo 65536.
struct NodeCounters {
  std::uint16_t nodes = 0;
  std::uint16_t regions = 0;
  std::uint16_t hosts = 0;
  std::uint16_t hubs = 0;
  std::uint16_t down = 0;
  std::uint16_t hold = 0;
  std::uint16_t privates = 0;

  bool operator==(const NodeCounters&) const = default;
};
