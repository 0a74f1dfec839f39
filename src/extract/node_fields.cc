// SPDX-License-Identifier: MIT
#include "extract/node_fields.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "kernels/byte_scan.h"

NodeFlag splitFlag(std::string_view flag) {
  // A plain loop: a flag is a few bytes, shorter than a call of memchr is worth.
  size_t colon = 0;
  while (colon < flag.size() && flag[colon] != ':') ++colon;
  if (colon == flag.size()) {
    return {flag, {}, false};
  }
  return {flag.substr(0, colon), flag.substr(colon + 1), true};
}

bool splitNodeFields(std::string_view line, NodeFields& fields) {
  fields.flags.clear();
  fields.userFlags.clear();
  fields.flagText = {};
  fields.fieldCount = 0;
  std::string_view* const leading[] = {&fields.keyword,  &fields.number, &fields.name,
                                       &fields.location, &fields.sysop,  &fields.phone,
                                       &fields.baud};
  constexpr size_t kLeading = std::size(leading);
  size_t start = 0;
  bool user = false;
  // The field that ends at `end`: one of the seven, or a flag after them.
  // Inlined: called at every comma, a call costs more than the field's work.
  const auto take = [&](size_t end) __attribute__((always_inline)) {
    const std::string_view field = line.substr(start, end - start);
    if (fields.fieldCount < kLeading) {
      *leading[fields.fieldCount] = field;
    } else {
      if (fields.fieldCount == kLeading) fields.flagText = line.substr(start);
      if (user) {
        fields.userFlags.push_back(field);
      } else if (field == "U") {
        user = true;
      } else {
        fields.flags.push_back(splitFlag(field));
      }
    }
    fields.fieldCount += 1;
    start = end + 1;
  };
  kernels::forEachPlaceOf(line, ',', take);
  take(line.size());
  for (size_t field = fields.fieldCount; field < kLeading; ++field) *leading[field] = {};
  return fields.fieldCount >= kLeading;
}
