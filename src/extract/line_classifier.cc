// SPDX-License-Identifier: MIT
#include "extract/line_classifier.h"

#include <cstring>
#include <utility>

namespace {

// A value of nine digits at most fits; a longer field is no number of a nodelist.
constexpr size_t kMostDigits = 9;

}  // namespace

std::int32_t numberValue(std::string_view digits) {
  if (digits.empty() || digits.size() > kMostDigits) return kNoNumber;
  std::int32_t value = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return kNoNumber;
    value = value * 10 + (digit - '0');
  }
  return value;
}

namespace {

// A compare of a known length, which the compiler writes as a load or two.
template <size_t N>
bool startsWith(std::string_view line, const char (&key)[N]) {
  return line.size() >= N - 1 && std::memcmp(line.data(), key, N - 1) == 0;
}

}  // namespace

LineKind lineKind(std::string_view line) {
  if (line.empty()) return LineKind::other;
  // The first byte picks the one test that can hold.
  switch (line[0]) {
    case ',': return LineKind::node;
    case 'H':
      if (startsWith(line, "Hold,")) return LineKind::hold;
      if (startsWith(line, "Hub")) return LineKind::hub;
      return startsWith(line, "Host,") ? LineKind::host : LineKind::other;
    case 'D': return startsWith(line, "Down,") ? LineKind::down : LineKind::other;
    case 'P': return startsWith(line, "Pvt,") ? LineKind::pvt : LineKind::other;
    case ';':
      return startsWith(line, ";A") || startsWith(line, ";S") ? LineKind::listedComment
                                                              : LineKind::otherComment;
    case 'R': return startsWith(line, "Region,") ? LineKind::region : LineKind::other;
    case 'Z': return startsWith(line, "Zone,") ? LineKind::zone : LineKind::other;
    default: return LineKind::other;
  }
}

bool removedByFilter(const RunSettings& settings, LineKind kind) {
  return (kind == LineKind::pvt && settings.removePvt) ||
         (kind == LineKind::hold && settings.removeHold) ||
         (kind == LineKind::down && settings.removeDown);
}

NumberField numberField(std::string_view line) {
  const void* comma = std::memchr(line.data(), ',', line.size());
  if (comma == nullptr) return {};
  const size_t from = static_cast<size_t>(static_cast<const char*>(comma) - line.data()) + 1;
  const std::string_view rest = line.substr(from);
  const size_t end = rest.find(',');
  NumberField field;
  field.commaAfter = end != std::string_view::npos;
  field.text = rest.substr(0, end);
  field.value = numberValue(field.text);
  return field;
}

PlainLines plainLines(const RunSettings& settings) {
  PlainLines plain;
  const auto add = [&plain](std::string_view start, LineKind kind) {
    plain.kinds.starts[plain.kinds.count] = start;
    plain.kind[plain.kinds.count++] = kind;
  };
  add("Hub", LineKind::hub);
  for (const auto& [start, kind] :
       {std::pair{"Pvt,", LineKind::pvt}, {"Down,", LineKind::down}, {"Hold,", LineKind::hold}}) {
    if (!removedByFilter(settings, kind)) add(start, kind);
  }
  return plain;
}
