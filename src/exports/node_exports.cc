// SPDX-License-Identifier: MIT
#include "exports/node_exports.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "console/glyphs.h"
#include "discover/newest_nodelist.h"
#include "kernels/byte_scan.h"
#include "kernels/escape_scan.h"
#include "kernels/host_bytes.h"
#include "kernels/ibn_lines.h"

namespace {

constexpr std::string_view kDefaultDomain = "fidonet";
constexpr std::string_view kBinkpPort = "24554";

// The records are made in place, in the file's buffer where it has room for the most a line
// can give: a pointer moved along, no check of room at each byte.

char* put(char* at, std::string_view text) {
  if (!text.empty()) std::memcpy(at, text.data(), text.size());  // an empty view may be null
  return at + text.size();
}

// Digits by hand: the numbers are short, and the library's call costs more than they do.
char* putNumber(char* at, std::uint64_t value) {
  size_t digits = 1;
  for (std::uint64_t rest = value; rest >= 10; rest /= 10) ++digits;
  char* const end = at + digits;
  for (char* digit = end; digit != at; value /= 10) *--digit = static_cast<char>('0' + value % 10);
  return end;
}

bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool hasAllNumbers(const CutAddress& address) {
  return address.zone != kNoNumber && address.net != kNoNumber && address.node != kNoNumber;
}

// "2:240/5", every number present.
char* putAddress(char* at, const CutAddress& address) {
  at = putNumber(at, static_cast<std::uint64_t>(address.zone));
  *at++ = ':';
  at = putNumber(at, static_cast<std::uint64_t>(address.net));
  *at++ = '/';
  return putNumber(at, static_cast<std::uint64_t>(address.node));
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

// What a byte becomes in a JSON string.
enum class JsonByte : std::uint8_t { same, backslashed, escaped, glyph, underscore };

constexpr std::array<JsonByte, 256> jsonBytes() {
  std::array<JsonByte, 256> bytes{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    bytes[byte] = byte < 0x20 || byte == 0x7f   ? JsonByte::escaped
                  : byte >= 0x80                ? JsonByte::glyph
                  : byte == '"' || byte == '\\' ? JsonByte::backslashed
                  : byte == '_'                 ? JsonByte::underscore
                                                : JsonByte::same;
  }
  return bytes;
}
constexpr std::array<JsonByte, 256> kJsonBytes = jsonBytes();

// The most a byte of the line gives in a record: an escape's six, or an empty flag's
// ["",null], ten for its comma; and the names and numbers of a record beside them.
constexpr size_t kJsonPerByte = 10;
constexpr size_t kCsvPerByte = 2;
constexpr size_t kRecordFrame = 320;

// Copies text that needs no escape, "_" as a blank where `blanks`: loops the compiler
// vectorises.
char* putPlain(char* at, std::string_view text, bool blanks) {
  if (!blanks) return put(at, text);
  return kernels::copyWithBlanks(at, text.data(), text.size());
}

// `plain` where the text is known to need no escape.
char* putJsonString(char* at, std::string_view bytes, bool blanks = false, bool plain = false) {
  static constexpr char kHex[] = "0123456789abcdef";
  *at++ = '"';
  if (plain || needsNoJsonEscape(bytes)) {
    at = putPlain(at, bytes, blanks);
    *at++ = '"';
    return at;
  }
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (kJsonBytes[byte]) {
      case JsonByte::same: *at++ = c; break;
      case JsonByte::underscore: *at++ = blanks ? ' ' : '_'; break;
      case JsonByte::backslashed:
        *at++ = '\\';
        *at++ = c;
        break;
      case JsonByte::escaped:
        at = put(at, "\\u00");
        *at++ = kHex[byte >> 4];
        *at++ = kHex[byte & 15];
        break;
      case JsonByte::glyph: at = put(at, glyphFor(byte, true)); break;
    }
  }
  *at++ = '"';
  return at;
}

// An entry line copied with room after it, and where its commas stand: the records of a line
// that needs no escape are made from it by copies of 16 bytes, which may run past a field.
// A line that needs some is split into `fields`.
struct EntryText {
  std::vector<char> padded;
  std::vector<std::uint32_t> commas;
  size_t size = 0;
  NodeFields fields;
};

constexpr size_t kPadding = kernels::kByteBlockSize;

// False for a line of fewer than the seven fields of every entry.
bool readEntryText(EntryText& entry, std::string_view text) {
  entry.size = text.size();
  if (entry.padded.size() < text.size() + kPadding) entry.padded.resize(text.size() + kPadding);
  if (!text.empty()) std::memcpy(entry.padded.data(), text.data(), text.size());
  entry.commas.clear();
  for (size_t at = 0; at < text.size(); at += kPadding) {
    std::uint64_t commas =
        kernels::matchByte(kernels::loadByteBlock(entry.padded.data() + at), ',');
    if (text.size() - at < kPadding) commas &= (std::uint64_t{1} << (text.size() - at)) - 1;
    for (; commas != 0; commas &= commas - 1) {
      entry.commas.push_back(static_cast<std::uint32_t>(at) +
                             static_cast<std::uint32_t>(std::countr_zero(commas)));
    }
  }
  return entry.commas.size() >= 6;
}

// Where field `k` of the line starts and ends.
size_t fieldStart(const EntryText& entry, size_t k) { return k == 0 ? 0 : entry.commas[k - 1] + 1; }
size_t fieldEnd(const EntryText& entry, size_t k) {
  return k < entry.commas.size() ? entry.commas[k] : entry.size;
}

// A short piece in one copy of 16 bytes; both sides have room for them.
char* putShort(char* at, const char* from, size_t size) {
  if (size <= 16) {
    std::memcpy(at, from, 16);
  } else {
    std::memcpy(at, from, size);
  }
  return at + size;
}

// A number of the record, or null where the list gives none.
char* putJsonNumber(char* at, std::int32_t value) {
  return value == kNoNumber ? put(at, "null") : putNumber(at, static_cast<std::uint64_t>(value));
}

char* putJsonHead(char* at, const CutLine& line) {
  const CutAddress& address = line.address;
  at = put(at, "{\"address\":");
  if (hasAllNumbers(address)) {
    *at++ = '"';
    at = putAddress(at, address);
    *at++ = '"';
  } else {
    at = put(at, "null");
  }
  at = putJsonNumber(put(at, ",\"zone\":"), address.zone);
  at = putJsonNumber(put(at, ",\"region\":"), address.region);
  at = putJsonNumber(put(at, ",\"net\":"), address.net);
  at = putJsonNumber(put(at, ",\"node\":"), address.node);
  return putJsonString(put(at, ",\"keyword\":"), keywordOf(line.kind));
}

// The fields of a line that needs no escape, from its copy.
char* putPlainJsonFields(char* at, const EntryText& entry) {
  const char* const text = entry.padded.data();
  const auto string = [text](char* to, size_t from, size_t end, bool blanks) {
    *to++ = '"';
    to = blanks ? kernels::copyWithBlanksPast(to, text + from, end - from)
                : putShort(to, text + from, end - from);
    *to++ = '"';
    return to;
  };
  const auto field = [&](char* to, size_t k, bool blanks) {
    return string(to, fieldStart(entry, k), fieldEnd(entry, k), blanks);
  };
  at = field(put(at, ",\"name\":"), 2, true);
  at = field(put(at, ",\"location\":"), 3, true);
  at = field(put(at, ",\"sysop\":"), 4, true);
  at = field(put(at, ",\"phone\":"), 5, false);
  at = put(at, ",\"baud\":");
  const std::string_view baud(text + fieldStart(entry, 6),
                              fieldEnd(entry, 6) - fieldStart(entry, 6));
  if (baudIsNumber(baud)) {
    std::uint64_t value = 0;
    std::from_chars(baud.data(), baud.data() + baud.size(), value);
    at = putNumber(at, value);
  } else {
    at = field(at, 6, false);
  }
  // Each flag a pair of its name and value (null without a colon) until a "U" flag, the
  // user flags after it as they are.
  at = put(at, ",\"flags\":[");
  bool user = false;
  bool first = true;
  for (size_t k = 7; k <= entry.commas.size(); ++k) {
    const size_t from = fieldStart(entry, k);
    const size_t end = fieldEnd(entry, k);
    if (!user && end - from == 1 && text[from] == 'U') {
      user = true;
      first = true;
      at = put(at, "],\"user_flags\":[");
      continue;
    }
    if (!first) *at++ = ',';
    first = false;
    if (user) {
      at = string(at, from, end, false);
      continue;
    }
    size_t colon = from;
    while (colon < end && text[colon] != ':') ++colon;
    *at++ = '[';
    at = string(at, from, colon, false);
    *at++ = ',';
    at = colon < end ? string(at, colon + 1, end, false) : put(at, "null");
    *at++ = ']';
  }
  if (!user) at = put(at, "],\"user_flags\":[");
  return put(at, "]}");
}

char* putJsonFields(char* at, const NodeFields& fields, bool plain) {
  at = putJsonString(put(at, ",\"name\":"), fields.name, true, plain);
  at = putJsonString(put(at, ",\"location\":"), fields.location, true, plain);
  at = putJsonString(put(at, ",\"sysop\":"), fields.sysop, true, plain);
  at = putJsonString(put(at, ",\"phone\":"), fields.phone, false, plain);
  at = put(at, ",\"baud\":");
  if (baudIsNumber(fields.baud)) {
    std::uint64_t baud = 0;
    std::from_chars(fields.baud.data(), fields.baud.data() + fields.baud.size(), baud);
    at = putNumber(at, baud);
  } else {
    at = putJsonString(at, fields.baud, false, plain);
  }
  at = put(at, ",\"flags\":[");
  for (size_t i = 0; i < fields.flags.size(); ++i) {
    if (i > 0) *at++ = ',';
    *at++ = '[';
    at = putJsonString(at, fields.flags[i].name, false, plain);
    *at++ = ',';
    at = fields.flags[i].hasValue ? putJsonString(at, fields.flags[i].value, false, plain)
                                  : put(at, "null");
    *at++ = ']';
  }
  at = put(at, "],\"user_flags\":[");
  for (size_t i = 0; i < fields.userFlags.size(); ++i) {
    if (i > 0) *at++ = ',';
    at = putJsonString(at, fields.userFlags[i], false, plain);
  }
  return put(at, "]}");
}

// A CSV field: quoted, its quotes doubled, where it holds a comma, a quote or a line end.
char* putCsvField(char* at, std::string_view text, bool blanks = false) {
  bool quoted = false;
  for (const char c : text) quoted |= (c == ',') | (c == '"') | (c == '\r') | (c == '\n');
  if (!quoted) return putPlain(at, text, blanks);
  *at++ = '"';
  for (const char c : text) {
    if (c == '"') *at++ = '"';
    *at++ = blanks && c == '_' ? ' ' : c;
  }
  *at++ = '"';
  return at;
}

char* putCsvNumber(char* at, std::int32_t value) {
  return value == kNoNumber ? at : putNumber(at, static_cast<std::uint64_t>(value));
}

constexpr std::string_view kCsvHeader =
    "address,zone,region,net,node,keyword,name,location,sysop,phone,baud,flags,user_flags";

char* putCsvHead(char* at, const CutLine& line) {
  const CutAddress& address = line.address;
  if (hasAllNumbers(address)) at = putAddress(at, address);
  at = putCsvNumber(put(at, ","), address.zone);
  at = putCsvNumber(put(at, ","), address.region);
  at = putCsvNumber(put(at, ","), address.net);
  at = putCsvNumber(put(at, ","), address.node);
  return put(put(at, ","), keywordOf(line.kind));
}

// A list of flags from field `from` to before field `end`: quoted where it holds a comma.
char* putPlainCsvList(char* at, const EntryText& entry, size_t from, size_t end) {
  if (from >= end) return at;
  const char* const text = entry.padded.data();
  const size_t start = fieldStart(entry, from);
  const std::string_view list(text + start, fieldEnd(entry, end - 1) - start);
  if (end - from < 2) return put(at, list);
  *at++ = '"';
  at = put(at, list);
  *at++ = '"';
  return at;
}

// The fields of a line without a quote or a line end, from its copy: they hold no comma but
// the flag lists, and those only between two flags. The fields from the name to the baud rate
// as the line has them, commas and all: one copy, the texts' "_" as blanks.
char* putPlainCsvFields(char* at, const EntryText& entry) {
  const char* const text = entry.padded.data();
  const size_t name = fieldStart(entry, 2);
  const size_t phone = fieldStart(entry, 5);
  *at++ = ',';
  at = kernels::copyWithBlanksPast(at, text + name, phone - name);
  at = put(at, {text + phone, fieldEnd(entry, 6) - phone});
  const size_t fields = entry.commas.size() + 1;
  size_t user = 7;
  while (user < fields && !(fieldEnd(entry, user) - fieldStart(entry, user) == 1 &&
                            text[fieldStart(entry, user)] == 'U')) {
    ++user;
  }
  at = putPlainCsvList(put(at, ","), entry, 7, user);
  return putPlainCsvList(put(at, ","), entry, user + 1, fields);
}

char* putCsvFields(char* at, const NodeFields& fields, bool plain) {
  const auto field = [plain](char* to, std::string_view text, bool blanks = false) {
    return plain ? putPlain(to, text, blanks) : putCsvField(to, text, blanks);
  };
  const auto list = [plain](char* to, std::string_view text, size_t count) {
    if (!plain) return putCsvField(to, text);
    if (count < 2) return put(to, text);
    *to++ = '"';
    to = put(to, text);
    *to++ = '"';
    return to;
  };
  at = field(put(at, ","), fields.name, true);
  at = field(put(at, ","), fields.location, true);
  at = field(put(at, ","), fields.sysop, true);
  at = field(put(at, ","), fields.phone);
  at = field(put(at, ","), fields.baud);
  at = list(put(at, ","), writtenFlags(fields.flags), fields.flags.size());
  return list(put(at, ","), writtenFlags(fields.userFlags), fields.userFlags.size());
}

// How a file writes an entry: the address and keyword, then its fields, from the line's copy
// where no byte of it needs a look (`plainLine`), else from its split.
struct EntryFormat {
  size_t perByte;
  char* (*head)(char*, const CutLine&);
  bool (*plainLine)(std::string_view);
  char* (*plainFields)(char*, const EntryText&);
  char* (*fields)(char*, const NodeFields&, bool plain);
};

constexpr EntryFormat kJson{kJsonPerByte, putJsonHead, needsNoJsonEscape, putPlainJsonFields,
                            putJsonFields};
constexpr EntryFormat kCsv{kCsvPerByte, putCsvHead, needsNoCsvQuote, putPlainCsvFields,
                           putCsvFields};

char* putRecord(char* at, const EntryFormat& format, const CutLine& line, EntryText& entry) {
  at = format.head(at, line);
  const bool plain = format.plainLine(line.text);
  if (plain && readEntryText(entry, line.text)) return format.plainFields(at, entry);
  splitNodeFields(line.text, entry.fields);
  return format.fields(at, entry.fields, plain);
}

// The receiver's common part: each entry of the cut made in the file's buffer, or in a
// buffer of its own when the file's has not room enough left.
CutReceiver entryReceiver(OutputFile& file, const EntryFormat& format) {
  CutReceiver receiver;
  receiver.line = [&file, &format, spare = std::vector<char>(),
                   entry = std::make_shared<EntryText>()](const CutLine& line) mutable {
    if (!line.inCut || !hasAddress(line.kind)) return;
    const size_t most = line.text.size() * format.perByte + kRecordFrame;
    if (char* room = lineRoom(file, most)) {
      endLineAt(file, putRecord(room, format, line, *entry));
      return;
    }
    if (spare.size() < most) spare.resize(most);
    char* const from = spare.data();
    writeLine(file, {from, static_cast<size_t>(putRecord(from, format, line, *entry) - from)});
  };
  receiver.takesRunsByLine = true;
  receiver.needsAddresses = true;
  return receiver;
}

// Hosts and ports.

// The value of a text of digits, or -1 for none or more than five.
int digitsValue(std::string_view text) {
  if (!allDigits(text) || text.size() > 5) return -1;
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value;
}

constexpr bool isLabelCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

constexpr std::array<bool, 256> labelBytes() {
  std::array<bool, 256> bytes{};
  for (unsigned byte = 0; byte < 256; ++byte)
    bytes[byte] = isLabelCharacter(static_cast<char>(byte));
  return bytes;
}
constexpr std::array<bool, 256> kLabelBytes = labelBytes();

// A DNS name of two labels or more (a bare word is no host to call): letters, digits and
// hyphens, no label empty, longer than 63 or beginning or ending with a hyphen, the last
// not all digits, a final dot allowed; or an IPv4 address, four parts of one to three
// digits up to 255. Both told in one pass over the labels: every entry with IBN has its
// hosts looked at, and a name field of other bytes ("Fido_BBS") is turned away at them.
bool isNameOrIpv4OneByOne(std::string_view text) {
  const size_t size = text.size();
  const size_t name = size > 0 && text[size - 1] == '.' ? size - 1 : size;  // no final dot
  bool dns = name > 0 && name <= 253;
  bool ipv4 = name == size;
  bool lastDigits = false;
  unsigned labels = 0;
  size_t start = 0;
  // The label being read: all digits so far, and their value while it has three at most.
  bool digits = true;
  unsigned value = 0;
  for (size_t at = 0; at <= name; ++at) {
    const char c = at < name ? text[at] : '.';
    if (c != '.') {
      if (!kLabelBytes[static_cast<unsigned char>(c)]) return false;
      const auto digit = static_cast<unsigned>(c - '0');
      digits = digits && digit < 10;
      value = value * 10 + digit;  // wraps on a long label, whose value is never read
      continue;
    }
    const size_t length = at - start;
    if (length == 0 || length > 63 || text[start] == '-' || text[at - 1] == '-') dns = false;
    lastDigits = digits && length > 0;
    ipv4 = ipv4 && lastDigits && length <= 3 && value <= 255;
    ++labels;
    start = at + 1;
    digits = true;
    value = 0;
  }
  return (ipv4 && labels == 4) || (dns && labels >= 2 && !lastDigits);
}

// The same for a text shorter than a block, as hosts are, from the kinds of its bytes: they
// give every label's start and end at once. A text of digits and dots alone, which may be an
// IPv4 address, is read one byte at a time.
bool isShortNameOrIpv4(std::string_view text) {
  const size_t size = text.size();
  alignas(16) char block[kernels::kByteBlockSize] = {};
  if (size != 0) std::memcpy(block, text.data(), size);
  const auto [dots, hyphens, digits, letters] = kernels::hostBytes(block, size);
  const std::uint64_t all = (std::uint64_t{1} << size) - 1;
  if (((dots | hyphens | digits | letters) & all) != all) return false;
  if (((dots | digits) & all) == all) return isNameOrIpv4OneByOne(text);
  // A DNS name, or none: its labels end at its dots before a final one, and at its end.
  const size_t name = block[size - 1] == '.' ? size - 1 : size;
  const std::uint64_t inName = (std::uint64_t{1} << name) - 1;
  const std::uint64_t labelDots = dots & inName;
  const std::uint64_t ends = labelDots | (std::uint64_t{1} << name);
  const std::uint64_t starts = (ends << 1) | 1;
  if (labelDots == 0 || (starts & ends) != 0) return false;  // one label, or an empty one
  if ((hyphens & (starts | (ends >> 1))) != 0) return false;
  // The last label is not all digits.
  const auto lastStart = static_cast<unsigned>(64 - std::countl_zero(labelDots));
  const std::uint64_t last = inName & ~((std::uint64_t{1} << lastStart) - 1);
  return (digits & last) != last;
}

bool isNameOrIpv4(std::string_view text) {
  return text.size() < kernels::kByteBlockSize ? isShortNameOrIpv4(text)
                                               : isNameOrIpv4OneByOne(text);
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
  return text.starts_with('[') ? isBracketedIpv6(text) : isNameOrIpv4(text);
}

bool isPort(std::string_view text) { return digitsValue(text) >= 1 && digitsValue(text) <= 65535; }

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

bool sameLetters(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
  });
}

// Whether a node of this net was written before, by the numbers below this bound.
constexpr std::uint32_t kBitNumbers = 32768;

std::uint64_t netKey(const CutAddress& address) {
  return std::uint64_t{static_cast<std::uint32_t>(address.zone)} << 32 |
         static_cast<std::uint32_t>(address.net);
}

bool testAndSet(std::vector<std::uint64_t>& bits, std::uint32_t number) {
  std::uint64_t& word = bits[number >> 6];
  const std::uint64_t bit = std::uint64_t{1} << (number & 63);
  const bool set = (word & bit) != 0;
  word |= bit;
  return set;
}

void putVarint(std::deque<std::uint8_t>& bytes, std::uint64_t value) {
  for (; value >= 0x80; value >>= 7) bytes.push_back(static_cast<std::uint8_t>(value | 0x80));
  bytes.push_back(static_cast<std::uint8_t>(value));
}

std::uint64_t takeVarint(const std::deque<std::uint8_t>& bytes, std::uint64_t& at) {
  std::uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const std::uint8_t byte = bytes[at++];
    value |= std::uint64_t{byte & 0x7fU} << shift;
    if (byte < 0x80) return value;
  }
}

// Where the last span of the net stands in the stream, plus one; zero for none. The nets
// of a zone by blocks of 32768 numbers, each block made when a net of it first comes.
std::uint64_t& lastSpanOf(BinkdAddresses& written, std::uint64_t net) {
  if (net / kBitNumbers != written.lastBlock) {
    written.lastBlock = net / kBitNumbers;
    written.spansOfLastBlock = &written.lastSpans[written.lastBlock];  // a map's values stay put
    if (written.spansOfLastBlock->empty()) written.spansOfLastBlock->resize(kBitNumbers);
  }
  return (*written.spansOfLastBlock)[net % kBitNumbers];
}

// The span of the net being written goes to the stream, after a link to the net's span before;
// its nodes as the differences from the one before, most of them a byte.
void closeSpan(BinkdAddresses& written) {
  if (written.current.empty()) return;
  std::uint64_t& last = lastSpanOf(written, written.net);
  const std::uint64_t at = written.stream.size();
  putVarint(written.stream, last);
  putVarint(written.stream, written.current.size());
  std::int32_t before = 0;
  for (const std::uint16_t node : written.current) {
    const std::int32_t step = node - before;
    putVarint(written.stream,
              step >= 0 ? std::uint64_t(step) << 1 : (std::uint64_t(-std::int64_t{step}) << 1) - 1);
    before = node;
  }
  last = at + 1;
}

// The bits of the net left cleared, and the new one's earlier spans read back into them.
void enterNet(BinkdAddresses& written, std::uint64_t net) {
  closeSpan(written);
  if (written.again) {
    std::fill(written.nodeBits.begin(), written.nodeBits.end(), 0);
  } else {
    for (const std::uint16_t node : written.current) {
      written.nodeBits[node >> 6] &= ~(std::uint64_t{1} << (node & 63));
    }
  }
  written.current.clear();
  written.net = net;
  written.again = false;
  for (std::uint64_t span = lastSpanOf(written, net); span != 0;) {
    written.again = true;
    std::uint64_t at = span - 1;
    span = takeVarint(written.stream, at);
    std::int64_t node = 0;
    for (std::uint64_t count = takeVarint(written.stream, at); count > 0; --count) {
      const std::uint64_t step = takeVarint(written.stream, at);
      node += (step & 1) == 0 ? std::int64_t(step >> 1) : -std::int64_t((step + 1) >> 1);
      testAndSet(written.nodeBits, static_cast<std::uint32_t>(node));
    }
  }
}

}  // namespace

bool firstTimeOf(BinkdAddresses& written, const CutAddress& address) {
  const std::uint64_t net = netKey(address);
  if (written.nodeBits.empty()) written.nodeBits.resize(kBitNumbers / 64);
  if (net != written.net) enterNet(written, net);
  const auto node = static_cast<std::uint32_t>(address.node);
  if (node >= kBitNumbers) return written.large.emplace(net, node).second;  // no list's number
  if (testAndSet(written.nodeBits, node)) return false;
  written.current.push_back(static_cast<std::uint16_t>(node));
  return true;
}

void appendJsonString(std::string& out, std::string_view bytes, bool blanks) {
  const size_t from = out.size();
  out.resize(from + bytes.size() * kJsonPerByte + 2);
  out.resize(static_cast<size_t>(putJsonString(out.data() + from, bytes, blanks) - out.data()));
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
    record += std::to_string(*year);
  } else {
    record += "null";
  }
  record += ",\"crc\":";
  std::optional<std::uint64_t> crcAt;
  if (crcLater) {
    crcAt = json.written + json.used + record.size();
    record += "     ";
  } else if (crc) {
    record += std::to_string(*crc);
  } else {
    record += "null";
  }
  record += '}';
  writeLine(json, record);
  return crcAt;
}

CutReceiver jsonReceiver(OutputFile& json) { return entryReceiver(json, kJson); }

CutReceiver csvReceiver(OutputFile& csv) {
  writeLine(csv, kCsvHeader);
  return entryReceiver(csv, kCsv);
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

namespace {

// The number and name fields and the IBN and INA flags before a "U" flag, all that a mailer's
// line comes from: found at the line's commas, 64 bytes a look, with no other flag kept. The
// looks may read the bytes after the line up to `readable` bytes from its start: a line in a
// run needs no copy of its last bytes then.
void splitBinkdFields(std::string_view line, BinkdScratch& scratch, size_t readable) {
  scratch.number = {};
  scratch.name = {};
  scratch.ibn.clear();
  scratch.ina.clear();
  size_t start = 0;
  size_t field = 0;
  bool user = false;
  // The views made from a pointer and a size, never by substr: its checked copy went through
  // the stack, and each load of it back waited for the stores to drain.
  const auto take = [&](size_t end) __attribute__((always_inline)) {
    const char* const text = line.data() + start;
    const size_t size = end - start;
    if (field == 1) {
      scratch.number = {text, size};
    } else if (field == 2) {
      scratch.name = {text, size};
    } else if (field >= 7 && !user) {
      if (size == 1 && text[0] == 'U') {
        user = true;
      } else if (size >= 3 && text[0] == 'I' && text[1] == 'N' && text[2] == 'A') {
        if (size > 3 && text[3] == ':') scratch.ina.emplace_back(text + 4, size - 4);
      } else if (size >= 3 && text[0] == 'I' && text[1] == 'B' && text[2] == 'N' &&
                 (size == 3 || text[3] == ':')) {
        // As splitFlag gives it: the name before the first colon, the value all after it.
        scratch.ibn.push_back(size == 3 ? NodeFlag{{text, 3}, {}, false}
                                        : NodeFlag{{text, 3}, {text + 4, size - 4}, true});
      }
    }
    ++field;
    start = end + 1;
  };
  // The user flags, after a "U", give nothing: the walk ends there.
  constexpr size_t kBlock = kernels::kByteBlockSize;
  const char* const bytes = line.data();
  for (size_t block = 0; block < line.size() && !user; block += kBlock) {
    const size_t left = line.size() - block;
    std::uint64_t commas = 0;
    if (block + kBlock <= readable) {
      commas = kernels::matchByte(kernels::loadByteBlock(bytes + block), ',');
    } else {
      char tail[kBlock] = {};
      std::memcpy(tail, bytes + block, std::min<size_t>(left, kBlock));
      commas = kernels::matchByte(kernels::loadByteBlock(tail), ',');
    }
    if (left < kBlock) commas &= (std::uint64_t{1} << left) - 1;
    for (; commas != 0 && !user; commas &= commas - 1) {
      take(block + static_cast<size_t>(std::countr_zero(commas)));
    }
  }
  if (!user) take(line.size());
}

// The hosts of the fields split, as appendBinkdHosts gives them.
bool appendSplitBinkdHosts(std::string& hosts, BinkdScratch& scratch) {
  hosts.clear();
  if (scratch.ibn.empty()) return false;
  // Most entries have one IBN flag that names no host, and one INA flag or none: one pair to
  // call, with no lists of hosts and ports to make and nothing to drop twice.
  if (const NodeFlag& flag = scratch.ibn.front();
      scratch.ibn.size() == 1 && scratch.ina.size() <= 1 &&
      (!flag.hasValue || flag.value.empty() || allDigits(flag.value))) {
    const std::string_view port = flag.hasValue && isPort(flag.value) ? flag.value : kBinkpPort;
    std::string_view host;
    if (!scratch.ina.empty() && isHost(scratch.ina.front())) {
      host = scratch.ina.front();
    } else if (isHost(scratch.name) && !isBracketedIpv6(scratch.name)) {
      host = scratch.name;
    }
    if (!host.empty()) hosts.append(host).append(1, ':').append(port);
    return true;
  }
  std::vector<BinkdScratch::HostPort>& given = scratch.hosts;
  std::vector<std::string_view>& ports = scratch.ports;
  given.clear();
  ports.clear();
  for (const NodeFlag& flag : scratch.ibn) {
    if (!flag.hasValue || flag.value.empty()) {
      ports.push_back(kBinkpPort);
    } else if (allDigits(flag.value)) {
      if (isPort(flag.value)) ports.push_back(flag.value);
    } else {
      BinkdScratch::HostPort host;
      if (splitHostPort(flag.value, host.host, host.port)) given.push_back(host);
    }
  }
  if (ports.empty()) ports.push_back(kBinkpPort);
  if (given.empty()) {
    for (const std::string_view value : scratch.ina) {
      // The host set in place: a pair made on the stack and copied whole waited for its stores.
      if (isHost(value)) given.emplace_back().host = value;
    }
  }
  if (given.empty() && isHost(scratch.name) && !isBracketedIpv6(scratch.name)) {
    given.emplace_back().host = scratch.name;
  }
  // Each pair once, whatever the letters' case: those so far stand in `hosts`.
  std::vector<std::pair<size_t, size_t>>& pairs = scratch.pairs;
  pairs.clear();
  const auto add = [&](std::string_view host, std::string_view port) {
    const size_t end = hosts.size();
    if (!hosts.empty()) hosts += ';';
    const size_t from = hosts.size();
    hosts += host;
    hosts += ':';
    hosts += port;
    const std::string_view all(hosts);
    const std::string_view pair = all.substr(from);
    for (const auto& [at, size] : pairs) {
      if (sameLetters(all.substr(at, size), pair)) {
        hosts.resize(end);
        return;
      }
    }
    pairs.emplace_back(from, pair.size());
  };
  for (const BinkdScratch::HostPort& host : given) {
    if (!host.port.empty()) {
      add(host.host, host.port);
      continue;
    }
    for (const std::string_view port : ports) add(host.host, port);
  }
  return true;
}

}  // namespace

bool appendBinkdHosts(std::string& hosts, std::string_view line, BinkdScratch& scratch) {
  splitBinkdFields(line, scratch, line.size());
  return appendSplitBinkdHosts(hosts, scratch);
}

size_t findIbn(std::string_view text, size_t from) {
  // Blocks of 64 bytes that overlap by two, so that no "IBN" falls between two of them; the
  // shifts bring in zeros, so a block finds no "IBN" that runs past its end.
  const auto found = [](const char* bytes) {
    const kernels::ByteBlock block = kernels::loadByteBlock(bytes);
    return kernels::matchByte(block, 'I') & (kernels::matchByte(block, 'B') >> 1) &
           (kernels::matchByte(block, 'N') >> 2);
  };
  constexpr size_t kStep = kernels::kByteBlockSize - 2;
  size_t at = from;
  for (; at + kernels::kByteBlockSize <= text.size(); at += kStep) {
    if (const std::uint64_t bits = found(text.data() + at)) {
      return at + static_cast<size_t>(std::countr_zero(bits));
    }
  }
  if (at >= text.size()) return std::string_view::npos;
  char tail[kernels::kByteBlockSize] = {};
  std::memcpy(tail, text.data() + at, text.size() - at);
  const std::uint64_t bits = found(tail);
  return bits == 0 ? std::string_view::npos : at + static_cast<size_t>(std::countr_zero(bits));
}

bool needsNoJsonEscape(std::string_view bytes) {
  return !kernels::hasControlHighOrEither(bytes.data(), bytes.data() + bytes.size(), '"', '\\');
}

bool needsNoCsvQuote(std::string_view bytes) {
  return kernels::findAnyByte(bytes.data(), bytes.data() + bytes.size(),
                              std::array<char, 3>{'"', '\r', '\n'}) == nullptr;
}

std::string binkdHosts(std::string_view line, bool& binkp) {
  std::string hosts;
  BinkdScratch scratch;
  binkp = appendBinkdHosts(hosts, line, scratch);
  return hosts;
}

namespace {

// What the binkd receiver keeps from line to line.
struct BinkdWriter {
  OutputFile& file;
  BinkdTally& tally;
  std::string domain;
  BinkdAddresses written{};
  BinkdScratch scratch{};
  std::string hosts{};
  std::vector<char> spare{};
  // "node Z:N/" of the net written last, made again when another comes; the domain's "@D ".
  std::string net{};
  CutAddress netOf{};
  std::string domainPart = '@' + domain + ' ';
};

char* putBinkdRecord(char* at, BinkdWriter& writer, const CutAddress& address) {
  if (writer.net.empty() || address.zone != writer.netOf.zone || address.net != writer.netOf.net) {
    char net[kRecordFrame];
    char* end = putNumber(put(net, "node "), static_cast<std::uint64_t>(address.zone));
    *end++ = ':';
    end = putNumber(end, static_cast<std::uint64_t>(address.net));
    *end++ = '/';
    writer.net.assign(net, static_cast<size_t>(end - net));
    writer.netOf = address;
  }
  at = putNumber(put(at, writer.net), static_cast<std::uint64_t>(address.node));
  at = put(at, writer.domainPart);
  return put(put(at, writer.hosts), " -");
}

// The node line of an entry that has IBN and a host, the first time its address comes: made
// in the file's buffer where it has room. The line's fields are in the writer's scratch; the
// address's node is its number field where `nodeOfLine`.
void writeBinkdEntry(BinkdWriter& writer, CutAddress address, bool nodeOfLine) {
  if (!appendSplitBinkdHosts(writer.hosts, writer.scratch)) return;
  if (nodeOfLine) address.node = numberValue(writer.scratch.number);
  if (writer.hosts.empty() || !hasAllNumbers(address)) {
    ++writer.tally.leftOut;
    return;
  }
  if (!firstTimeOf(writer.written, address)) return;
  const size_t most = writer.domainPart.size() + writer.hosts.size() + kRecordFrame;
  if (char* room = lineRoom(writer.file, most)) {
    endLineAt(writer.file, putBinkdRecord(room, writer, address));
  } else {
    if (writer.spare.size() < most) writer.spare.resize(most);
    char* const from = writer.spare.data();
    writeLine(writer.file,
              {from, static_cast<size_t>(putBinkdRecord(from, writer, address) - from)});
  }
  ++writer.tally.written;
}

}  // namespace

CutReceiver binkdReceiver(OutputFile& binkd, std::string domain, BinkdTally& tally) {
  const auto writer = std::make_shared<BinkdWriter>(BinkdWriter{binkd, tally, std::move(domain)});
  CutReceiver receiver;
  receiver.line = [writer](const CutLine& line) {
    // Most entries have no IBN flag: those are passed over before any split.
    if (!line.inCut || !hasAddress(line.kind) || !mentionsIbn(line.text)) return;
    splitBinkdFields(line.text, writer->scratch, line.text.size());
    writeBinkdEntry(*writer, line.address, false);
  };
  // A run's lines that hold "IBN" found in one pass over its bytes with their ends, the
  // others never looked at one by one; every line of a run has an address and ends with CR LF.
  receiver.nodeRun = [writer](const CutRun& run) {
    if (!run.inCut) return;
    const std::string_view bytes = run.bytes;
    kernels::forEachLineWithIbn(bytes, [&](std::string_view text) {
      splitBinkdFields(text, writer->scratch,
                       static_cast<size_t>(bytes.data() + bytes.size() - text.data()));
      writeBinkdEntry(*writer, run.place, true);
    });
  };
  receiver.needsAddresses = true;
  return receiver;
}
