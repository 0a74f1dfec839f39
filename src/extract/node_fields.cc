// SPDX-License-Identifier: MIT
#include "extract/node_fields.h"

namespace {

// The field that starts at `start`, up to the next comma or the end; `start` moves past it.
std::string_view nextField(std::string_view line, size_t& start) {
  const size_t comma = line.find(',', start);
  const size_t end = comma == std::string_view::npos ? line.size() : comma;
  const std::string_view field = line.substr(start, end - start);
  start = comma == std::string_view::npos ? std::string_view::npos : comma + 1;
  return field;
}

}  // namespace

NodeFlag splitFlag(std::string_view flag) {
  const size_t colon = flag.find(':');
  if (colon == std::string_view::npos) {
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
  size_t start = 0;
  for (std::string_view* field : leading) {
    if (start == std::string_view::npos) {
      *field = {};
      continue;
    }
    *field = nextField(line, start);
    fields.fieldCount += 1;
  }
  if (fields.fieldCount < 7) {
    return false;
  }
  if (start == std::string_view::npos) {
    return true;
  }
  fields.flagText = line.substr(start);
  bool user = false;
  while (start != std::string_view::npos) {
    const std::string_view flag = nextField(line, start);
    fields.fieldCount += 1;
    if (user) {
      fields.userFlags.push_back(flag);
    } else if (flag == "U") {
      user = true;
    } else {
      fields.flags.push_back(splitFlag(flag));
    }
  }
  return true;
}
