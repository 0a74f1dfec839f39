// SPDX-License-Identifier: MIT
#include "exports/node_exports.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>
#include <utility>
#include <vector>

#include "console/glyphs.h"
#include "discover/newest_nodelist.h"

namespace {

constexpr std::string_view kDefaultDomain = "fidonet";
constexpr std::string_view kBinkpPort = "24554";

void appendNumber(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// A number of the record, or null where the list gives none.
void appendJsonNumber(std::string& out, std::int32_t value) {
  if (value == kNoNumber) {
    out += "null";
  } else {
    appendNumber(out, static_cast<std::uint64_t>(value));
  }
}

bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "2:240/5", or empty when a number of it is missing.
std::string addressText(const CutAddress& address) {
  if (address.zone == kNoNumber || address.net == kNoNumber || address.node == kNoNumber) return {};
  std::string text;
  appendNumber(text, static_cast<std::uint64_t>(address.zone));
  text += ':';
  appendNumber(text, static_cast<std::uint64_t>(address.net));
  text += '/';
  appendNumber(text, static_cast<std::uint64_t>(address.node));
  return text;
}

std::string_view keywordOf(LineKind kind) {
  switch (kind) {
    case LineKind::zone: return "Zone";
    case LineKind::region: return "Region";
    case LineKind::host: return "Host";
    case LineKind::hub: return "Hub";
    case LineKind::pvt: return "Pvt";
    case LineKind::hold: return "Hold";
    case LineKind::down: return "Down";
    case LineKind::node:
    case LineKind::listedComment:
    case LineKind::otherComment:
    case LineKind::other: break;
  }
  return {};
}

// A baud field of digits is a number (nine digits at most, as the list's numbers are).
bool baudIsNumber(std::string_view baud) { return allDigits(baud) && baud.size() <= 9; }

// The text of a list of flags as written: from the first one's start to the last one's end.
std::string_view writtenFlags(const std::vector<NodeFlag>& flags) {
  if (flags.empty()) return {};
  const NodeFlag& last = flags.back();
  const char* end =
      last.hasValue ? last.value.data() + last.value.size() : last.name.data() + last.name.size();
  return {flags.front().name.data(), static_cast<size_t>(end - flags.front().name.data())};
}

std::string_view writtenFlags(const std::vector<std::string_view>& flags) {
  if (flags.empty()) return {};
  return {flags.front().data(),
          static_cast<size_t>(flags.back().data() + flags.back().size() - flags.front().data())};
}

void appendJsonRecord(std::string& out, const CutLine& line) {
  const NodeFields& fields = *line.fields;
  const CutAddress& address = line.address;
  out += "{\"address\":";
  const std::string text = addressText(address);
  if (text.empty()) {
    out += "null";
  } else {
    appendJsonString(out, text);
  }
  out += ",\"zone\":";
  appendJsonNumber(out, address.zone);
  out += ",\"region\":";
  appendJsonNumber(out, address.region);
  out += ",\"net\":";
  appendJsonNumber(out, address.net);
  out += ",\"node\":";
  appendJsonNumber(out, address.node);
  out += ",\"keyword\":";
  appendJsonString(out, keywordOf(line.kind));
  out += ",\"name\":";
  appendJsonString(out, fields.name, true);
  out += ",\"location\":";
  appendJsonString(out, fields.location, true);
  out += ",\"sysop\":";
  appendJsonString(out, fields.sysop, true);
  out += ",\"phone\":";
  appendJsonString(out, fields.phone);
  out += ",\"baud\":";
  if (baudIsNumber(fields.baud)) {
    std::uint64_t baud = 0;
    std::from_chars(fields.baud.data(), fields.baud.data() + fields.baud.size(), baud);
    appendNumber(out, baud);
  } else {
    appendJsonString(out, fields.baud);
  }
  out += ",\"flags\":[";
  for (size_t i = 0; i < fields.flags.size(); ++i) {
    if (i > 0) out += ',';
    out += '[';
    appendJsonString(out, fields.flags[i].name);
    out += ',';
    if (fields.flags[i].hasValue) {
      appendJsonString(out, fields.flags[i].value);
    } else {
      out += "null";
    }
    out += ']';
  }
  out += "],\"user_flags\":[";
  for (size_t i = 0; i < fields.userFlags.size(); ++i) {
    if (i > 0) out += ',';
    appendJsonString(out, fields.userFlags[i]);
  }
  out += "]}";
}

// A CSV field: quoted, its quotes doubled, where it holds a comma, a quote or a line end.
void appendCsvField(std::string& out, std::string_view text, bool blanks = false) {
  const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quoted) out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += blanks && c == '_' ? ' ' : c;
  }
  if (quoted) out += '"';
}

void appendCsvNumber(std::string& out, std::int32_t value) {
  if (value != kNoNumber) appendNumber(out, static_cast<std::uint64_t>(value));
}

constexpr std::string_view kCsvHeader =
    "address,zone,region,net,node,keyword,name,location,sysop,phone,baud,flags,user_flags";

void appendCsvRecord(std::string& out, const CutLine& line) {
  const NodeFields& fields = *line.fields;
  out += addressText(line.address);
  out += ',';
  appendCsvNumber(out, line.address.zone);
  out += ',';
  appendCsvNumber(out, line.address.region);
  out += ',';
  appendCsvNumber(out, line.address.net);
  out += ',';
  appendCsvNumber(out, line.address.node);
  out += ',';
  out += keywordOf(line.kind);
  out += ',';
  appendCsvField(out, fields.name, true);
  out += ',';
  appendCsvField(out, fields.location, true);
  out += ',';
  appendCsvField(out, fields.sysop, true);
  out += ',';
  appendCsvField(out, fields.phone);
  out += ',';
  appendCsvField(out, fields.baud);
  out += ',';
  appendCsvField(out, writtenFlags(fields.flags));
  out += ',';
  appendCsvField(out, writtenFlags(fields.userFlags));
}

// The receiver's common part: each entry of the cut, with its fields, to `append`, then
// its line to the file.
template <typename Append>
CutReceiver entryReceiver(OutputFile& file, Append append) {
  CutReceiver receiver;
  receiver.line = [&file, append, record = std::string()](const CutLine& line) mutable {
    if (!line.inCut || line.fields == nullptr) return;
    record.clear();
    append(record, line);
    writeLine(file, record);
  };
  receiver.takesRunsByLine = true;
  receiver.needsAddresses = true;
  receiver.needsFields = true;
  return receiver;
}

// Hosts and ports.

bool isIpv4(std::string_view text) {
  unsigned parts = 0;
  size_t at = 0;
  while (true) {
    const size_t dot = std::min(text.find('.', at), text.size());
    const std::string_view part = text.substr(at, dot - at);
    if (!allDigits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == text.size()) break;
    at = dot + 1;
  }
  return parts == 4;
}

bool isLabelCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// A DNS name of two labels or more (a bare word is no host to call): letters, digits and
// hyphens, no label empty, longer than 63 or beginning or ending with a hyphen, the last
// not all digits; a final dot allowed.
bool isDnsName(std::string_view text) {
  if (text.ends_with('.')) text.remove_suffix(1);
  if (text.empty() || text.size() > 253) return false;
  unsigned labels = 0;
  std::string_view last;
  for (size_t at = 0; at <= text.size();) {
    const size_t dot = std::min(text.find('.', at), text.size());
    const std::string_view label = text.substr(at, dot - at);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
        !std::all_of(label.begin(), label.end(), isLabelCharacter)) {
      return false;
    }
    ++labels;
    last = label;
    at = dot + 1;
  }
  return labels >= 2 && !allDigits(last);
}

// An IPv6 address in brackets, as a host with a port is written: "[2001:db8::1]".
bool isBracketedIpv6(std::string_view text) {
  if (text.size() < 4 || text.front() != '[' || text.back() != ']') return false;
  const std::string_view inside = text.substr(1, text.size() - 2);
  return inside.find(':') != std::string_view::npos &&
         std::all_of(inside.begin(), inside.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                  c == ':' || c == '.';
         });
}

bool isHost(std::string_view text) {
  return isIpv4(text) || isDnsName(text) || isBracketedIpv6(text);
}

bool isPort(std::string_view text) {
  return allDigits(text) && text.size() <= 5 && std::stoi(std::string(text)) >= 1 &&
         std::stoi(std::string(text)) <= 65535;
}

// A flag's value split as "host" or "host:port" (an IPv6 host in brackets); false when it
// holds no usable host, or a port that is none.
bool splitHostPort(std::string_view value, std::string_view& host, std::string_view& port) {
  const size_t hostEnd = value.starts_with('[') ? value.find(']') + 1 : value.find(':');
  host = value.substr(0, std::min(hostEnd, value.size()));
  port = {};
  if (host.size() < value.size()) {
    if (value[host.size()] != ':') return false;
    port = value.substr(host.size() + 1);
    if (!isPort(port)) return false;
  }
  return isHost(host);
}

struct HostPort {
  std::string_view host;
  std::string_view port;  // empty: every port the IBN flags give
};

bool sameLetters(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
  });
}

}  // namespace

void appendJsonString(std::string& out, std::string_view bytes, bool blanks) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else if (byte < 0x80) {
      out += blanks && c == '_' ? ' ' : c;
    } else {
      out += glyphFor(byte, true);
    }
  }
  out += '"';
}

std::optional<std::uint64_t> writeListRecord(OutputFile& json, std::string_view listName,
                                             std::string_view header,
                                             std::optional<std::uint32_t> crc, bool crcLater) {
  std::string record = "{\"list\":";
  appendJsonString(record, listName);
  record += ",\"day\":";
  const size_t dot = listName.rfind('.');
  const std::string_view day =
      dot == std::string_view::npos ? std::string_view() : listName.substr(dot + 1);
  if (allDigits(day) && day.size() <= 3) {
    record += day.substr(std::min(day.find_first_not_of('0'), day.size() - 1));
  } else {
    record += "null";
  }
  record += ",\"year\":";
  const std::optional<int> year = headerYear(header);
  if (year) {
    appendNumber(record, static_cast<std::uint64_t>(*year));
  } else {
    record += "null";
  }
  record += ",\"crc\":";
  std::optional<std::uint64_t> crcAt;
  if (crcLater) {
    crcAt = json.written + json.used + record.size();
    record += "     ";
  } else if (crc) {
    appendNumber(record, *crc);
  } else {
    record += "null";
  }
  record += '}';
  writeLine(json, record);
  return crcAt;
}

CutReceiver jsonReceiver(OutputFile& json) { return entryReceiver(json, appendJsonRecord); }

CutReceiver csvReceiver(OutputFile& csv) {
  writeLine(csv, kCsvHeader);
  return entryReceiver(csv, appendCsvRecord);
}

std::string binkdDomain(std::string_view domainName, std::string_view listName) {
  std::string domain(!domainName.empty() ? domainName
                     : !listName.empty() ? listName
                                         : kDefaultDomain);
  for (char& c : domain) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return domain;
}

std::string binkdHosts(const NodeFields& fields, bool& binkp) {
  std::vector<HostPort> given;  // by the IBN flags
  std::vector<std::string_view> ports;
  std::vector<std::string_view> ina;
  binkp = false;
  for (const NodeFlag& flag : fields.flags) {
    if (flag.name == "INA") {
      if (flag.hasValue && isHost(flag.value)) ina.push_back(flag.value);
      continue;
    }
    if (flag.name != "IBN") continue;
    binkp = true;
    if (!flag.hasValue || flag.value.empty()) {
      ports.push_back(kBinkpPort);
    } else if (allDigits(flag.value)) {
      if (isPort(flag.value)) ports.push_back(flag.value);
    } else {
      HostPort host;
      if (splitHostPort(flag.value, host.host, host.port)) given.push_back(host);
    }
  }
  if (!binkp) return {};
  if (ports.empty()) ports.push_back(kBinkpPort);
  if (given.empty()) {
    for (const std::string_view host : ina) given.push_back({host, {}});
  }
  if (given.empty() && isHost(fields.name) && !isBracketedIpv6(fields.name)) {
    given.push_back({fields.name, {}});
  }
  std::vector<std::string> pairs;
  const auto add = [&pairs](std::string_view host, std::string_view port) {
    std::string pair = std::string(host) + ":" + std::string(port);
    const bool seen = std::any_of(pairs.begin(), pairs.end(),
                                  [&pair](const std::string& p) { return sameLetters(p, pair); });
    if (!seen) pairs.push_back(std::move(pair));
  };
  for (const HostPort& host : given) {
    if (!host.port.empty()) {
      add(host.host, host.port);
      continue;
    }
    for (const std::string_view port : ports) add(host.host, port);
  }
  std::string hosts;
  for (const std::string& pair : pairs) {
    if (!hosts.empty()) hosts += ';';
    hosts += pair;
  }
  return hosts;
}

CutReceiver binkdReceiver(OutputFile& binkd, std::string domain, BinkdTally& tally) {
  CutReceiver receiver;
  receiver.line = [&binkd, &tally, domain = std::move(domain),
                   seen = std::unordered_set<std::string>(),
                   record = std::string()](const CutLine& line) mutable {
    if (!line.inCut || line.fields == nullptr) return;
    bool binkp = false;
    const std::string hosts = binkdHosts(*line.fields, binkp);
    if (!binkp) return;
    const std::string address = addressText(line.address);
    if (hosts.empty() || address.empty()) {
      ++tally.leftOut;
      return;
    }
    if (!seen.insert(address).second) return;
    record = "node " + address + "@" + domain + " " + hosts + " -";
    writeLine(binkd, record);
    ++tally.written;
  };
  receiver.takesRunsByLine = true;
  receiver.needsAddresses = true;
  receiver.needsFields = true;
  return receiver;
}
