// SPDX-License-Identifier: MIT
#include "check/list_check.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <concepts>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "extract/node_fields.h"
#include "files/crc16.h"
#include "files/line_reader.h"
#include "kernels/byte_marks.h"
#include "kernels/byte_scan.h"

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::string_view kUnpublished = "-Unpublished-";
constexpr size_t kRecommendedLineMax = 157;
constexpr size_t kFlagMax = 32;
constexpr std::int32_t kNumberMax = 32767;

// --- findings ---

// The findings go on to `write` in pieces of about this size.
constexpr size_t kFindingsPiece = size_t{64} * 1024;

void appendPiece(std::string& out, std::string_view text) { out += text; }

template <std::integral Number>
void appendPiece(std::string& out, Number number) {
  char digits[24];
  out.append(digits, std::to_chars(std::begin(digits), std::end(digits), number).ptr);
}

// Writes a finding of the line being checked into the buffer, its text the pieces (texts
// and numbers) one after another: no text of its own is made for it. Out of line: the
// checks that call it stay small.
template <typename... Pieces>
[[gnu::noinline]] void tell(ListCheck& check, CheckRule rule, const Pieces&... pieces) {
  const CheckRuleRow& row = checkRule(rule);
  ++check.byRule[static_cast<size_t>(rule)];
  if (row.level == CheckLevel::error) {
    ++check.errors;
  } else {
    ++check.warnings;
  }
  std::string& out = check.findings;
  out += check.target.path;
  out += ':';
  appendPiece(out, check.lines);
  out += ": ";
  out += levelWord(row.level);
  out += ": ";
  (appendPiece(out, pieces), ...);
  out += " [";
  out += row.name;
  out += "]\n";
}

// A field as a finding quotes it: cut, and bytes outside printable ASCII as \xHH.
std::string quoted(std::string_view field) {
  constexpr size_t kShown = 40;
  std::string text = "\"";
  for (const char c : field.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
      char escaped[5];
      (void)std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned{byte});
      text += escaped;
    } else {
      text += c;
    }
  }
  if (field.size() > kShown) text += "...";
  return text + "\"";
}

// --- small readings of fields ---

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// A number of 1 to 5 digits up to `most`, or kNoNumber.
std::int32_t numberOf(std::string_view text, std::int32_t most) {
  if (text.empty() || text.size() > 5) return kNoNumber;
  std::int32_t value = 0;
  for (const char c : text) {
    if (!isDigit(c)) return kNoNumber;
    value = value * 10 + (c - '0');
  }
  return value <= most ? value : kNoNumber;
}

bool sameLetters(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return (x | 0x20) == (y | 0x20) && isLetter(x) == isLetter(y);
  });
}

// Digit groups joined by single hyphens: "49-30-1234567", "000-1-2-3-4".
bool isPhoneNumber(std::string_view phone) {
  if (phone.empty() || phone.front() == '-' || phone.back() == '-') return false;
  for (size_t i = 0; i < phone.size(); ++i) {
    if (phone[i] == '-') {
      if (phone[i + 1] == '-') return false;
    } else if (!isDigit(phone[i])) {
      return false;
    }
  }
  return true;
}

bool isIpv4(std::string_view text) {
  int parts = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot - start);
    if (!allDigits(part) || part.size() > 3 || numberOf(part, 255) == kNoNumber) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// A host name of letters, digits and hyphens in dot-separated labels (a label neither
// starting nor ending with a hyphen, at most 63 long, 253 in all), or an IPv4 address.
bool isHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (std::all_of(host.begin(), host.end(), [](char c) { return isDigit(c) || c == '.'; })) {
    return isIpv4(host);
  }
  size_t start = 0;
  for (;;) {
    const size_t dot = host.find('.', start);
    const std::string_view label = host.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    if (!std::all_of(label.begin(), label.end(),
                     [](char c) { return isLetter(c) || isDigit(c) || c == '-'; })) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool isPort(std::string_view text) { return numberOf(text, 65535) > 0; }

// --- flags ---

// The flags that FTS-5001 defines by name (5.1 to 5.10), and TRACE, which FTS-4010 later
// split from PING; mail periods (#nn, !nn) and online times (Txy) are told by their form.
constexpr std::string_view kKnownFlags[] = {
    "CM",    "ICM",  "MO",   "LO",  "V22", "V29",  "V32",   "V32B",  "V32T",  "V33",
    "V34",   "V90C", "V90S", "X2C", "X2S", "HST",  "H14",   "H16",   "H96",   "MAX",
    "PEP",   "CSP",  "ZYX",  "VFC", "Z19", "MNP",  "V42",   "V42B",  "MN",    "XA",
    "XB",    "XC",   "XP",   "XR",  "XW",  "XX",   "GUUCP", "V110L", "V110H", "V120L",
    "V120H", "X75",  "ISDN", "IBN", "IFC", "IFT",  "ITN",   "IVM",   "INA",   "IP",
    "IMI",   "ISE",  "ITX",  "IUC", "IEM", "PING", "TRACE", "V21",
};

// The Internet flags whose value is a host, a port, or a host and its port.
constexpr std::string_view kConnectionFlags[] = {"IBN", "IFC", "IFT", "ITN", "IVM"};

bool isOnlineTime(std::string_view name) {
  const auto hour = [](char c) { return (c >= 'A' && c <= 'X') || (c >= 'a' && c <= 'x'); };
  return name.size() == 3 && name[0] == 'T' && hour(name[1]) && hour(name[2]);
}

bool isMailPeriod(std::string_view name) {
  return name.size() == 3 && (name[0] == '#' || name[0] == '!') && isDigit(name[1]) &&
         isDigit(name[2]) && (name[1] - '0') * 10 + (name[2] - '0') < 24;
}

// A name of up to eight bytes as one number, so that a flag is looked up by a few compares
// of numbers: every line has several.
constexpr std::uint64_t packed(std::string_view name) {
  std::uint64_t key = 0;
  for (const char c : name) key = key << 8 | static_cast<unsigned char>(c);
  return key;
}

// The names' keys, made when this compiles.
template <size_t N>
constexpr std::array<std::uint64_t, N> keysOf(const std::string_view (&names)[N]) {
  std::array<std::uint64_t, N> keys = {};
  for (size_t i = 0; i < N; ++i) keys[i] = packed(names[i]);
  return keys;
}

constexpr auto kConnectionKeys = keysOf(kConnectionFlags);

// The known names' keys in a table where each has a place of its own, by its hash: a name
// is known, or not, by one compare. The hash's factor is searched for when this compiles,
// so that the names can change without a clash.
constexpr size_t kKeyPlaces = 1024;
constexpr int kPlaceShift = 54;  // the hash's top ten bits pick one of the 1024 places
constexpr std::uint64_t kNoFactor = 0;

constexpr size_t placeOf(std::uint64_t key, std::uint64_t factor) {
  return static_cast<size_t>((key * factor) >> kPlaceShift);
}

constexpr std::uint64_t kPlaceFactor = [] {
  constexpr int kTries = 10000;
  std::uint64_t factor = 0x9E3779B97F4A7C15U;
  for (int attempt = 0; attempt < kTries; ++attempt, factor += 2) {
    std::array<std::uint64_t, kKeyPlaces> places = {};
    bool clash = false;
    for (const std::string_view name : kKnownFlags) {
      std::uint64_t& place = places[placeOf(packed(name), factor)];
      clash = clash || (place != 0 && place != packed(name));
      place = packed(name);
    }
    if (!clash) return factor;
  }
  return kNoFactor;
}();
static_assert(kPlaceFactor != kNoFactor, "no hash factor gives every known flag a place");

constexpr auto kKnownKeys = [] {
  std::array<std::uint64_t, kKeyPlaces> places = {};
  for (const std::string_view name : kKnownFlags)
    places[placeOf(packed(name), kPlaceFactor)] = packed(name);
  return places;
}();

// 0 marks an empty place: a name of NUL bytes alone is no flag.
bool isKnownKey(std::uint64_t key) {
  return key != 0 && kKnownKeys[placeOf(key, kPlaceFactor)] == key;
}

// The fast lookup agrees with a plain search of the list for every name in it.
static_assert([] {
  for (const std::string_view name : kKnownFlags) {
    if (kKnownKeys[placeOf(packed(name), kPlaceFactor)] != packed(name)) return false;
  }
  return true;
}());

// packed(name) by one load where eight bytes from the name's start may be read (up to
// `readable`), so that a flag's name is not taken a byte at a time.
std::uint64_t packedAt(std::string_view name, const char* readable) {
  if constexpr (std::endian::native == std::endian::little) {
    if (!name.empty() && readable - name.data() >= 8) {
      std::uint64_t raw = 0;
      std::memcpy(&raw, name.data(), sizeof raw);
      return __builtin_bswap64(raw) >> (64 - 8 * name.size());
    }
  }
  return packed(name);
}

bool isKnownFlag(std::string_view name, const char* readable) {
  if (!name.empty() && name.size() <= 8 && isKnownKey(packedAt(name, readable))) return true;
  return isOnlineTime(name) || isMailPeriod(name);
}

// Tells what is wrong with a known flag's value.
void checkFlagValue(ListCheck& check, const NodeFlag& flag) {
  // Every flag whose value is looked at is an Internet flag of three letters: most flags
  // leave at this test, the others are told apart by their names' keys.
  if (flag.name.size() != 3 || flag.name[0] != 'I') return;
  const std::uint64_t key = packed(flag.name);
  if (key == packed("INA")) {
    if (flag.value.empty()) {
      tell(check, CheckRule::flagValue, "INA names no host");
    } else if (!isHost(flag.value)) {
      tell(check, CheckRule::flagValue, "INA's host ", quoted(flag.value),
           " is no host name or address");
    }
    return;
  }
  if (key == packed("IEM")) {
    // The standard lets IEM stand alone, the old way to say "some mail tunnel", but a
    // reader that wants an address finds none; only a written address is checked.
    if (!flag.hasValue) {
      tell(check, CheckRule::flagBare, "IEM names no e-mail address");
      return;
    }
    if (flag.value.empty()) {
      tell(check, CheckRule::flagValue, "IEM gives no address after its colon");
      return;
    }
    const size_t at = flag.value.rfind('@');
    const std::string_view domain =
        at == std::string_view::npos ? flag.value : flag.value.substr(at + 1);
    if (at == 0 || !isHost(domain)) {
      tell(check, CheckRule::flagValue, "IEM's address ", quoted(flag.value), " is not sound");
    }
    return;
  }
  if (std::find(kConnectionKeys.begin(), kConnectionKeys.end(), key) == kConnectionKeys.end()) {
    return;
  }
  if (!flag.hasValue) return;
  const std::string_view value = flag.value;
  if (allDigits(value)) {
    if (!isPort(value)) {
      tell(check, CheckRule::flagValue, flag.name, "'s port ", quoted(value), " is not 1 to 65535");
    }
    return;
  }
  const size_t colon = value.rfind(':');
  const std::string_view host = value.substr(0, colon);
  if (!isHost(host)) {
    tell(check, CheckRule::flagValue, flag.name, "'s host ", quoted(host),
         " is no host name or address");
  } else if (colon != std::string_view::npos && !isPort(value.substr(colon + 1))) {
    tell(check, CheckRule::flagValue, flag.name, "'s port ", quoted(value.substr(colon + 1)),
         " is not 1 to 65535");
  }
}

void checkFlag(ListCheck& check, std::string_view written, const NodeFlag& flag,
               const char* readable) {
  if (written.size() > kFlagMax) {
    tell(check, CheckRule::flagLength, "flag ", quoted(written), " is ", written.size(),
         " characters long");
  }
  if (!isKnownFlag(flag.name, readable)) {
    tell(check, CheckRule::flagUnknown, "flag ", quoted(flag.name), " is not defined");
    return;
  }
  checkFlagValue(check, flag);
}

// --- lines and their marks ---

// A line's text (its first kCurrentLineMax bytes) and the marks of its bytes: bit
// `base + i` of each kind stands for text[i]. The bytes up to `readable` may be read.
struct MarkedLine {
  std::string_view text;
  const kernels::ByteMarks* marks;
  size_t base;
  const char* readable;
};

// Where the first byte of a kind stands in [from, to) of the line's text, or `to`.
size_t nextMark(const MarkedLine& line, const kernels::MarkWords& words, size_t from, size_t to) {
  return kernels::firstMark(words, line.base + from, line.base + to) - line.base;
}

// The places of one kind of byte in a line, one after another, as the bits of its words.
struct MarkWalk {
  const kernels::MarkWords* words;
  size_t word;
  std::uint64_t bits;
  size_t base;
  size_t size;  // the text's: every place from it on is `size`
};

MarkWalk walkMarks(const MarkedLine& line, const kernels::MarkWords& words) {
  const size_t word = line.base / 64;
  return {&words, word, words[word] & (~std::uint64_t{0} << (line.base % 64)), line.base,
          line.text.size()};
}

// The next place, or the text's size when none is left.
size_t nextPlace(MarkWalk& walk) {
  while (walk.bits == 0) {
    if ((walk.word + 1) * 64 >= walk.base + walk.size) return walk.size;
    walk.bits = (*walk.words)[++walk.word];
  }
  const size_t at = walk.word * 64 + static_cast<size_t>(std::countr_zero(walk.bits)) - walk.base;
  walk.bits &= walk.bits - 1;
  return at < walk.size ? at : walk.size;
}

// The flags after the speed, in the order written: an empty one is a comma too many, except
// the one comma that may follow the speed when no flag does. `from` is the first flag's
// start.
void checkFlags(ListCheck& check, const MarkedLine& line, MarkWalk& commas, size_t from) {
  const std::string_view text = line.text;
  if (from == text.size()) return;
  bool user = false;
  // The first colon at or after the flag's start: most flags have none.
  MarkWalk colons = walkMarks(line, line.marks->colons);
  size_t colon = nextPlace(colons);
  for (;;) {
    const size_t end = nextPlace(commas);
    const std::string_view field = text.substr(from, end - from);
    if (field.empty()) {
      tell(check, CheckRule::flagSyntax, "an empty flag (two commas, or one at the end)");
    } else if (user) {
      if (field == "U") {
        tell(check, CheckRule::userFlag, "a second U among the user flags");
      } else if (field.size() > kFlagMax) {
        tell(check, CheckRule::flagLength, "user flag ", quoted(field), " is ", field.size(),
             " characters long");
      }
    } else if (field == "U") {
      user = true;
    } else {
      // The name is the text before the first colon, the value all after it.
      while (colon < from) colon = nextPlace(colons);
      NodeFlag flag{field, {}, false};
      if (colon < end) {
        flag = {text.substr(from, colon - from), text.substr(colon + 1, end - colon - 1), true};
      }
      checkFlag(check, field, flag, line.readable);
    }
    if (end == text.size()) return;
    from = end + 1;
  }
}

// --- entries ---

bool isSet(const NumberSet& set, std::int32_t number) {
  const auto n = static_cast<size_t>(number);
  return (set[n / 64] >> (n % 64) & 1) != 0;
}

// Puts the number into the set; false when it was there already.
bool putNumber(NumberSet& set, std::int32_t number) {
  const auto n = static_cast<size_t>(number);
  if (isSet(set, number)) return false;
  set[n / 64] |= std::uint64_t{1} << (n % 64);
  return true;
}

// A line that opens a part starts its numbers afresh, checked or not.
void movePlace(ListCheck& check, LineKind kind) {
  if (!opensPart(kind)) return;
  if (kind == LineKind::zone) check.nets = {};
  check.nodes = {};
  check.partOpener = kind;
}

void checkPlace(ListCheck& check, LineKind kind, std::int32_t number) {
  if (kind == LineKind::zone) {
    if (number != kNoNumber && !putNumber(check.zones, number)) {
      tell(check, CheckRule::duplicate, "zone ", number, " is listed before");
    }
    return;
  }
  if (!check.zoneSeen) {
    tell(check, CheckRule::structure, "this line stands before the first Zone line");
  }
  if (kind == LineKind::region || kind == LineKind::host) {
    if (number != kNoNumber && !putNumber(check.nets, number)) {
      tell(check, CheckRule::duplicate, kind == LineKind::region ? "region " : "net ", number,
           " is listed before in this zone (as a region or a net)");
    }
    return;
  }
  if (kind == LineKind::hub && check.partOpener != LineKind::host) {
    tell(check, CheckRule::hubPlace, "a Hub outside a net (no Host line opened its part)");
  }
  if (number != kNoNumber && !putNumber(check.nodes, number)) {
    tell(check, CheckRule::duplicate, "node ", number, " is listed before in this ",
         check.partOpener == LineKind::host     ? "net"
         : check.partOpener == LineKind::region ? "region"
                                                : "zone");
  }
}

constexpr std::string_view kBauds[] = {"300",   "1200",  "2400",  "4800",  "9600",
                                       "14400", "16800", "19200", "28800", "33600"};

constexpr auto kBaudKeys = keysOf(kBauds);

bool isBaud(std::string_view baud) {
  if (baud.size() < 3 || baud.size() > 5) return false;
  return std::find(kBaudKeys.begin(), kBaudKeys.end(), packed(baud)) != kBaudKeys.end();
}

// The places of the seven fields every entry has, as written.
enum LeadingField : std::uint8_t { kKeyword, kNumber, kName, kLocation, kSysop, kPhone, kBaud };
constexpr size_t kLeading = 7;

void checkEntry(ListCheck& check, const MarkedLine& line) {
  const std::string_view text = line.text;
  const size_t blank = nextMark(line, line.marks->blanks, 0, text.size());
  if (blank < text.size()) {
    tell(check, CheckRule::blank, "a blank at column ", blank + 1);
  }
  // The leading fields by the commas' marks; the flags follow the seventh field's comma.
  std::array<std::string_view, kLeading> fields;
  MarkWalk commas = walkMarks(line, line.marks->commas);
  size_t count = 0;
  size_t start = 0;
  size_t end = 0;
  while (count < kLeading) {
    end = nextPlace(commas);
    fields[count++] = text.substr(start, end - start);
    if (end == text.size()) break;
    start = end + 1;
  }
  if (count < kLeading) {
    tell(check, CheckRule::fields, count, " fields; an entry has at least 7");
    return;
  }
  const LineKind kind = check.kind;
  const bool known = hasAddress(kind);
  if (!known) tell(check, CheckRule::keyword, quoted(fields[kKeyword]), " is no keyword");
  const std::int32_t number = numberOf(fields[kNumber], kNumberMax);
  if (number == kNoNumber) {
    tell(check, CheckRule::number, quoted(fields[kNumber]), " is no number from 0 to 32767");
  }
  if (known) checkPlace(check, kind, number);
  if (kind == LineKind::pvt && fields[kPhone] != kUnpublished) {
    tell(check, CheckRule::unpublished, "a Pvt entry with the phone ", quoted(fields[kPhone]),
         ", not -Unpublished-");
  }
  if (fields[kPhone] != kUnpublished && !isPhoneNumber(fields[kPhone])) {
    std::string_view bare = fields[kPhone];
    if (bare.starts_with('-')) bare.remove_prefix(1);
    if (bare.ends_with('-')) bare.remove_suffix(1);
    if (!sameLetters(bare, "Unpublished")) {
      tell(check, CheckRule::phone, "the phone ", quoted(fields[kPhone]), " is no phone number");
    } else if (!check.unpublishedSpellingTold) {
      // A list that spells it otherwise does so on most of its lines: told once.
      check.unpublishedSpellingTold = true;
      tell(check, CheckRule::phone,
           "the phone " + quoted(fields[kPhone]) +
               " for -Unpublished- (told once: later lines may spell it so too)");
    }
  }
  if (!isBaud(fields[kBaud])) {
    tell(check, CheckRule::baud, "the speed ", quoted(fields[kBaud]), " is none of the values");
  }
  if (end < text.size()) checkFlags(check, line, commas, end + 1);
}

// --- the header ---

constexpr std::string_view kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
constexpr std::string_view kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysIn(int month, int year) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month] + (month == 1 && isLeap(year) ? 1 : 0);
}

// 0 for Sunday (Sakamoto's method).
int weekdayOf(int year, int month, int day) {
  constexpr int kShift[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  const int y = month < 2 ? year - 1 : year;
  return (y + y / 4 - y / 100 + y / 400 + kShift[month] + day) % 7;
}

size_t findLetters(std::string_view text, std::string_view word) {
  for (size_t at = 0; at + word.size() <= text.size(); ++at) {
    if (sameLetters(text.substr(at, word.size()), word)) return at;
  }
  return std::string_view::npos;
}

// Reads "WEEKDAY, MONTH D, YYYY" at the start of `text`; false where it is not so.
bool readDate(std::string_view text, int& weekday, int& month, int& day, int& year) {
  const auto word = [&](std::span<const std::string_view> words) {
    for (size_t i = 0; i < words.size(); ++i) {
      if (text.starts_with(words[i])) {
        text.remove_prefix(words[i].size());
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  const auto skip = [&](std::string_view what) {
    if (!text.starts_with(what)) return false;
    text.remove_prefix(what.size());
    return true;
  };
  const auto digits = [&](size_t most) {
    size_t n = 0;
    int value = 0;
    while (n < text.size() && n < most && isDigit(text[n])) value = value * 10 + (text[n++] - '0');
    text.remove_prefix(n);
    return n == 0 ? -1 : value;
  };
  weekday = word(kWeekdays);
  if (weekday < 0 || !skip(", ")) return false;
  month = word(kMonths);
  if (month < 0 || !skip(" ")) return false;
  day = digits(2);
  if (day < 0 || !skip(", ")) return false;
  year = digits(4);
  return year >= 1000;
}

void checkHeader(ListCheck& check, std::string_view header) {
  const size_t dayAt = findLetters(header, "day number");
  std::int32_t dayNumber = kNoNumber;
  if (dayAt != std::string_view::npos) {
    std::string_view rest = header.substr(dayAt + 10);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    size_t n = 0;
    while (n < rest.size() && isDigit(rest[n])) ++n;
    dayNumber = numberOf(rest.substr(0, n), 366);
  }
  if (!header.starts_with(";A") || dayNumber < 1) {
    tell(check, CheckRule::header,
         "the first line is no ;A header with a day number from 1 to 366");
  }
  const std::optional<size_t> field = crcFieldOffset(header);
  if (field) {
    check.headerCrc = static_cast<std::uint32_t>(std::stoul(std::string(header.substr(*field, 5))));
  } else {
    tell(check, CheckRule::crcField, "the header has no CRC field");
  }
  if (dayNumber < 1) return;
  const size_t forAt = findLetters(header.substr(0, dayAt), " for ");
  int weekday = 0;
  int month = 0;
  int day = 0;
  int year = 0;
  if (forAt == std::string_view::npos ||
      !readDate(header.substr(forAt + 5), weekday, month, day, year)) {
    tell(check, CheckRule::headerDate, "the header gives no date as DAY, MONTH D, YYYY");
  } else if (day < 1 || day > daysIn(month, year)) {
    tell(check, CheckRule::dayNumber,
         std::string(kMonths[month]) + " has no day " + std::to_string(day));
  } else {
    int dayOfYear = day;
    for (int m = 0; m < month; ++m) dayOfYear += daysIn(m, year);
    if (weekdayOf(year, month, day) != weekday) {
      tell(check, CheckRule::dayNumber,
           std::string(kMonths[month]) + " " + std::to_string(day) + ", " + std::to_string(year) +
               " is a " + std::string(kWeekdays[weekdayOf(year, month, day)]));
    }
    if (dayOfYear != dayNumber) {
      tell(check, CheckRule::dayNumber,
           "day number " + std::to_string(dayNumber) + ", but the date is day " +
               std::to_string(dayOfYear));
    }
  }
  const std::string& name = check.target.fileName;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.size() - dot == 4 && allDigits(name.substr(dot + 1)) &&
      std::stoi(name.substr(dot + 1)) != dayNumber) {
    tell(check, CheckRule::fileDay,
         "day number " + std::to_string(dayNumber) + " in the header of " + quoted(name));
  }
}

// --- lines ---

// Moves the selection's state on at a line that opens a part.
void followSelection(ListCheck& check, std::string_view text) {
  const NumberField field = numberField(text);
  const std::int32_t number = field.commaAfter ? field.value : kNoNumber;
  switch (check.kind) {
    case LineKind::zone:
      check.zoneSelected = number != kNoNumber && number == check.zone;
      check.regionSelected = false;
      check.netSelected = false;
      break;
    case LineKind::region:
      check.regionSelected = check.zoneSelected && number != kNoNumber && number == check.region;
      check.netSelected = false;
      break;
    case LineKind::host:
      check.netSelected = check.regionSelected && number != kNoNumber && number == check.net;
      break;
    default: break;
  }
}

// Out of line: its buffer would put a stack guard into every line's check.
[[gnu::noinline]] void tellOddByte(ListCheck& check, std::string_view text, size_t at) {
  char shown[8];
  (void)std::snprintf(shown, sizeof shown, "0x%02X",
                      unsigned{static_cast<unsigned char>(text[at])});
  tell(check, CheckRule::sevenBit, "byte ", std::string_view(shown), " at column ", at + 1,
       " is no printable 7-bit ASCII");
}

bool inSelection(const ListCheck& check) {
  switch (check.target.level) {
    case kZoneLevel: return check.zoneSelected;
    case kRegionLevel: return check.regionSelected;
    case kNetLevel: return check.netSelected;
    default: return true;
  }
}

void checkText(ListCheck& check, const MarkedLine& line, LineEnd end) {
  const std::string_view text = line.text;
  check.kind = lineKind(text);
  if (opensPart(check.kind)) followSelection(check, text);
  movePlace(check, check.kind);
  const bool selected = inSelection(check);
  // Whether a zone came before is the list's matter, the selection's or not.
  if (check.kind == LineKind::zone) check.zoneSeen = true;
  if (check.lines > 1 && !selected) return;
  if (check.lines > 1) check.found = true;
  if (end != LineEnd::returnAndFeed && !check.lineEndTold) {
    check.lineEndTold = true;
    tell(check, CheckRule::lineEnd,
         std::string(end == LineEnd::feedOnly     ? "the line ends with LF alone"
                     : end == LineEnd::returnOnly ? "the line ends with CR alone"
                                                  : "the line has no line end") +
             ", not CR LF (told once for the list)");
  }
  const size_t bad = nextMark(line, line.marks->odd, 0, text.size());
  if (bad < text.size()) tellOddByte(check, text, bad);
  if (check.lineLength > kCurrentLineMax) {
    tell(check, CheckRule::lineCut, "the line is ", check.lineLength, " characters long");
  } else if (check.lineLength > kRecommendedLineMax) {
    tell(check, CheckRule::lineLength, "the line is ", check.lineLength, " characters long");
  }
  if (check.lines == 1) {
    checkHeader(check, text);
    return;
  }
  if (text.empty()) {
    tell(check, CheckRule::fields, "an empty line");
  } else if (text[0] == ';') {
    if (text.size() > 1 && std::string_view("AEFSU ").find(text[1]) == std::string_view::npos) {
      tell(check, CheckRule::comment,
           "the comment's flag " + quoted(text.substr(1, 1)) + " is none of A, E, F, S, U");
    }
  } else {
    checkEntry(check, line);
  }
}

void lineChecked(ListCheck& check) {
  check.lineLength = 0;
  check.lineStarted = false;
  if (check.findings.size() >= kFindingsPiece) handOnFindings(check);
}

// Ends the line gathered so far: its kept start is marked on its own.
void endLine(ListCheck& check, LineEnd end) {
  ++check.lines;
  kernels::markBytes(check.line.data(), check.line.size(), *check.lineMarks);
  checkText(check, {check.line, check.lineMarks.get(), 0, check.line.data() + check.line.size()},
            end);
  check.line.clear();
  lineChecked(check);
}

// Ends the line [from, to) of the window that `check.marks` marks; the bytes up to
// `readable` may be read.
void endMarkedLine(ListCheck& check, LineEnd end, std::string_view window, size_t from, size_t to,
                   const char* readable) {
  ++check.lines;
  check.lineLength = to - from;
  const size_t kept = std::min(to - from, kCurrentLineMax);
  checkText(check, {window.substr(from, kept), check.marks.get(), from, readable}, end);
  lineChecked(check);
}

// Keeps the start of a line that the piece does not end.
void addToLine(ListCheck& check, std::string_view bytes) {
  check.lineStarted = true;
  check.lineLength += bytes.size();
  if (check.line.size() < kCurrentLineMax) {
    check.line.append(bytes.substr(0, kCurrentLineMax - check.line.size()));
  }
}

// A selection's number, which may be written with the comma that ends it ("-Z1,").
std::int32_t selectedNumber(std::string_view text) {
  if (text.ends_with(',')) text.remove_suffix(1);
  return numberOf(text, kNumberMax);
}

}  // namespace

void startListCheck(ListCheck& check, CheckTarget target,
                    std::function<void(std::string_view)> write) {
  check = ListCheck{};
  check.target = std::move(target);
  check.write = std::move(write);
  check.zone = selectedNumber(check.target.zoneText);
  check.region = selectedNumber(check.target.regionText);
  check.net = selectedNumber(check.target.netText);
  check.line.reserve(kCurrentLineMax);
  check.marks = std::make_unique<kernels::ByteMarks>();
  check.lineMarks = std::make_unique<kernels::ByteMarks>();
  check.findings.reserve(kFindingsPiece + kCurrentLineMax);
}

void takeListBytes(ListCheck& check, std::string_view bytes) {
  if (check.dataEnded) {
    check.afterEnd += bytes.size();
    return;
  }
  // The body's CRC takes the bytes after the header's line end, up to the end of the data.
  size_t bodyFrom = check.lines >= 1 ? 0 : std::string_view::npos;
  size_t at = 0;
  const auto sumBody = [&](size_t to) {
    if (bodyFrom < to) updateBodyCrc(check.body, bytes.substr(bodyFrom, to - bodyFrom));
  };
  // Ends the line gathered from earlier pieces (or windows), its rest from `at` to `stop`;
  // `next` follows its line end.
  const auto endedGathered = [&](LineEnd end, size_t stop, size_t next) {
    addToLine(check, bytes.substr(at, stop - at));
    endLine(check, end);
    if (check.lines == 1) bodyFrom = next;
    at = next;
  };
  if (check.afterReturn && !bytes.empty()) {
    check.afterReturn = false;
    const bool lineFeed = bytes[0] == '\n';
    endedGathered(lineFeed ? LineEnd::returnAndFeed : LineEnd::returnOnly, 0, lineFeed ? 1 : 0);
  }
  constexpr std::array<char, 3> kEnds = {'\r', '\n', kCtrlZ};
  while (at < bytes.size()) {
    if (check.lineStarted) {
      // A line begun before this piece or window: its end is looked for byte-wise, once.
      const char* found =
          kernels::findAnyByte(bytes.data() + at, bytes.data() + bytes.size(), kEnds);
      if (found == nullptr) {
        addToLine(check, bytes.substr(at));
        break;
      }
      const auto stop = static_cast<size_t>(found - bytes.data());
      if (*found == kCtrlZ) {
        endedGathered(LineEnd::none, stop, stop);
        sumBody(stop);
        check.dataEnded = true;
        check.afterEnd = bytes.size() - stop - 1;
        return;
      }
      if (*found == '\n') {
        endedGathered(LineEnd::feedOnly, stop, stop + 1);
      } else if (stop + 1 == bytes.size()) {
        // A CR at the end of the piece: the LF that may follow it is its own.
        addToLine(check, bytes.substr(at, stop - at));
        check.afterReturn = true;
        at = stop + 1;
      } else if (bytes[stop + 1] == '\n') {
        endedGathered(LineEnd::returnAndFeed, stop, stop + 2);
      } else {
        endedGathered(LineEnd::returnOnly, stop, stop + 1);
      }
      continue;
    }
    // The lines that start here, a window at a time: each line that ends in the window is
    // checked by its marks; the one it cuts is marked again from its start in the next.
    const std::string_view window = bytes.substr(at, kernels::kMarkWindow);
    const char* const pieceEnd = bytes.data() + bytes.size();
    kernels::markBytes(window.data(), window.size(), *check.marks);
    size_t lineStart = 0;
    for (size_t word = 0; word * 64 < window.size(); ++word) {
      for (std::uint64_t ends = check.marks->ends[word]; ends != 0; ends &= ends - 1) {
        const size_t stop = word * 64 + static_cast<size_t>(std::countr_zero(ends));
        if (stop < lineStart) continue;  // the LF of a CR LF
        const size_t place = at + stop;  // in the piece
        const char ender = bytes[place];
        if (ender == kCtrlZ) {
          if (stop > lineStart) {
            endMarkedLine(check, LineEnd::none, window, lineStart, stop, pieceEnd);
            if (check.lines == 1) bodyFrom = place;
          }
          sumBody(place);
          check.dataEnded = true;
          check.afterEnd = bytes.size() - place - 1;
          return;
        }
        LineEnd end = LineEnd::feedOnly;
        size_t next = stop + 1;
        if (ender == '\r') {
          if (place + 1 == bytes.size()) {
            // A CR at the end of the piece: the LF that may follow it is its own.
            addToLine(check, window.substr(lineStart, stop - lineStart));
            check.afterReturn = true;
            sumBody(bytes.size());
            return;
          }
          end = bytes[place + 1] == '\n' ? LineEnd::returnAndFeed : LineEnd::returnOnly;
          next = end == LineEnd::returnAndFeed ? stop + 2 : stop + 1;
        }
        endMarkedLine(check, end, window, lineStart, stop, pieceEnd);
        if (check.lines == 1) bodyFrom = at + next;
        lineStart = next;
      }
    }
    if (lineStart == 0) {
      // No line ends in the window: a long line, gathered from here on.
      addToLine(check, window);
      at += window.size();
    } else {
      at += lineStart;
    }
  }
  sumBody(bytes.size());
}

void handOnFindings(ListCheck& check) {
  if (check.findings.empty()) return;
  check.write(check.findings);
  check.findings.clear();
}

void finishListCheck(ListCheck& check) {
  if (check.afterReturn) {
    check.afterReturn = false;
    endLine(check, LineEnd::returnOnly);
  }
  if (check.lineStarted) endLine(check, LineEnd::none);
  if (check.lines == 0) {
    ++check.lines;
    tell(check, CheckRule::header, "the list is empty");
    handOnFindings(check);
    return;
  }
  if (!check.dataEnded) {
    tell(check, CheckRule::ctrlZ, "the list ends without a Ctrl-Z");
  } else if (check.afterEnd > 0) {
    tell(check, CheckRule::ctrlZ,
         std::to_string(check.afterEnd) + " bytes after the Ctrl-Z that ends the list");
  }
  if (check.headerCrc) {
    const std::uint16_t body = finishBodyCrc(check.body);
    if (*check.headerCrc != body) {
      tell(check, CheckRule::crc, "the header's CRC is ", *check.headerCrc, ", the lines' is ",
           body);
    }
  }
  handOnFindings(check);
}

std::string checkSummary(const ListCheck& check) {
  return std::to_string(check.errors) + " errors, " + std::to_string(check.warnings) +
         " warnings in " + check.target.path + "\n";
}
