// SPDX-License-Identifier: MIT
// Writes a realistic St. Louis nodelist of about a chosen size: zones of equal size with
// their own nodes, regions, nets, hubs, Pvt, Hold and Down entries, ";A" and ";S" comment
// blocks, long entries with Internet flags, CR LF line ends and a closing Ctrl-Z, and in
// its header line the CRC-16 of its body, as a real list carries it. The same seed always
// gives the same bytes.
//
//   nodelist_generator [--seed N] [--bytes N[K|M|G]] [--zones N] [--order Z,Z,...] [--day N]
//                      [--lines-of LIST] [FILE]
//
// --order writes the zones in that order (world lists have put zone 2 first). --lines-of
// makes the zones of a real list's lines instead of generated ones (the benchmark's list
// R): the entries of its zone are repeated in each zone up to the zone's share of the size,
// its Zone, Region and Host lines numbered anew, each entry's name, place, sysop, phone and
// flags taken from different entries of the list, so that a short list does not repeat
// itself within a compressor's window; its comments before and after stand once, as they are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "files/crc16.h"

namespace {

// splitmix64: small, fast and the same on every platform, unlike the standard
// library's distributions.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned bound) { return static_cast<unsigned>(next() % bound); }
};

const char* const kPlaces[] = {"Springfield", "Riverside", "Fairview", "Kingston", "Georgetown",
                               "Salem",       "Ashland",   "Clinton",  "Madison",  "Oakland"};
const char* const kWords[] = {"Board", "BBS",  "Point",  "Gate",    "Line",    "Hub",
                              "Node",  "Link", "Online", "Station", "Archive", "Mail"};
const char* const kFlags[] = {"CM", "XA", "V34", "V32B", "V42B", "MNP", "IBN", "ITN", "IFC", "XX"};

// An entry's fields up to its speed: keyword, number, name, place, sysop, phone, speed.
constexpr size_t kSpeedField = 7;

// The fields of a real list's entries, views into its lines, for the entries of list R.
struct FieldPool {
  std::vector<std::string_view> names, places, sysops, speedsAndFlags;
  std::map<std::string, std::vector<std::string_view>> phones;  // by keyword
  std::map<std::string, std::vector<std::string_view>> values;  // by flag, as INA's host
};

struct Generator {
  Random random;
  std::FILE* out;  // nothing is written without one, the CRC is only computed
  unsigned long long written = 0;
  std::uint16_t crc = 0;

  void line(const std::string& text) {
    if (out != nullptr) {
      std::fwrite(text.data(), 1, text.size(), out);
      std::fwrite("\r\n", 1, 2, out);
    }
    crc = updateCrc16(updateCrc16(crc, text), "\r\n");
    written += text.size() + 2;
  }

  // Everything after the header line: the zones of a real list's lines where it is given.
  void body(const std::vector<unsigned>& order, unsigned long long bytes,
            const std::vector<std::string>& realLines) {
    if (!realLines.empty()) {
      // Its opening comments once at the start and its closing ones once at the end, as a
      // list has them; what lies between, its zone, makes every zone.
      size_t start = 0;
      while (start < realLines.size() && !isStructure(keywordOf(realLines[start]))) {
        line(realLines[start++]);
      }
      size_t end = realLines.size();
      while (end > start && realLines[end - 1].starts_with(';')) --end;
      const std::vector<std::string> rest(realLines.begin() + static_cast<std::ptrdiff_t>(start),
                                          realLines.begin() + static_cast<std::ptrdiff_t>(end));
      unsigned long long closing = 0;
      for (size_t i = end; i < realLines.size(); ++i) closing += realLines[i].size() + 2;
      const unsigned long long zonesBytes = bytes > closing ? bytes - closing : 0;
      const FieldPool pool = fieldPoolOf(rest);
      for (size_t i = 0; i < order.size(); ++i) {
        realZone(order[i], zonesBytes * (i + 1) / order.size(), rest, pool);
      }
      for (size_t i = end; i < realLines.size(); ++i) line(realLines[i]);
      return;
    }
    line(";A");
    line(";A Generated sample, not a real nodelist.");
    line(";S Distribution of this list is unrestricted.");
    line(";");
    for (size_t i = 0; i < order.size(); ++i) zone(order[i], bytes * (i + 1) / order.size());
  }

  std::string name() {
    return std::string(kPlaces[random.below(10)]) + "_" + kWords[random.below(12)];
  }

  std::string phone(unsigned zone) {
    char text[32];
    std::snprintf(text, sizeof text, "%u-%03u-%03u-%04u", zone, random.below(1000),
                  random.below(1000), random.below(10000));
    return text;
  }

  // One entry: keyword, number, name, place, sysop, phone, speed, flags. About one in
  // eight gets the Internet flags that make today's entries 150 characters and longer.
  void entry(const char* keyword, unsigned number, unsigned zone) {
    std::string text = std::string(keyword) + "," + std::to_string(number) + "," + name() + "," +
                       kPlaces[random.below(10)] + "," + "Sysop_" + kWords[random.below(12)] + "," +
                       (std::strcmp(keyword, "Pvt") == 0 ? "-Unpublished-" : phone(zone)) + ",9600";
    const unsigned flags = 1 + random.below(4);
    for (unsigned i = 0; i < flags; ++i) text += std::string(",") + kFlags[random.below(10)];
    if (random.below(8) == 0) {
      text += ",INA:bbs" + std::to_string(random.below(100000)) + ".fidonet-example.org";
      text += ",IBN:24554,ITN:60177,IFC:60179,IVM:24555,U,ENC,CDP,NEC,ZEC,REC,MO,LO,PING,TRACE";
    }
    line(text);
  }

  void node(unsigned number, unsigned zone) {
    const unsigned kind = random.below(40);
    const char* keyword = kind == 0 ? "Pvt" : kind == 1 ? "Hold" : kind == 2 ? "Down" : "";
    entry(keyword, number, zone);
  }

  void commentBlock() {
    const unsigned kind = random.below(3);
    if (kind == 0) line(";A " + name() + " coordinates this part of the list");
    if (kind == 1) line(";S Send updates to the " + name() + " coordinator");
    if (kind == 2) line(";");
  }

  void net(unsigned netNumber, unsigned zone, unsigned long long until) {
    entry("Host", netNumber, zone);
    unsigned number = 1;
    while (written < until) {
      if (random.below(12) == 0) {
        entry("Hub", number * 100, zone);
      } else {
        node(number, zone);
      }
      ++number;
      if (random.below(60) == 0) break;
    }
  }

  // A real list's lines as a zone: the zone's own Zone line first (the list's first Zone
  // line renumbered, or one made up where it has none), then the list's lines over and
  // over, its Zone and Region lines as Regions and its Host lines numbered anew, so that
  // every region and net of the zone is one of its own. Each entry keeps its keyword and
  // number and takes its other fields from other entries of the list (see mixedFields), so
  // that its lines do not come back whole every few dozen kilobytes as the list's do.
  void realZone(unsigned zoneNumber, unsigned long long until,
                const std::vector<std::string>& lines, const FieldPool& pool) {
    std::string zoneLine =
        "Zone," + std::to_string(zoneNumber) + ",Real_Lines,Anywhere,Sysop,-Unpublished-,300";
    for (const std::string& text : lines) {
      if (keywordOf(text) == "Zone") {
        zoneLine = renumbered("Zone", zoneNumber, mixedFields(text, pool));
        break;
      }
    }
    line(zoneLine);
    unsigned region = zoneNumber * 100;
    unsigned netNumber = zoneNumber * 1000;
    while (written < until && !lines.empty()) {
      for (const std::string& text : lines) {
        if (written >= until) break;
        const std::string_view keyword = keywordOf(text);
        if (keyword == "Zone" || keyword == "Region") {
          line(renumbered("Region", region++, mixedFields(text, pool)));
        } else if (keyword == "Host") {
          line(renumbered("Host", netNumber++, mixedFields(text, pool)));
        } else {
          line(mixedFields(text, pool));
        }
      }
    }
  }

  // An entry of the list with its name, place and sysop each taken from an entry drawn at
  // random, its phone from one of the same keyword (a Pvt one stays unpublished) and its
  // speed and flags together from another, so that field shapes and flag sets stay the
  // list's own. A comment line, or one of too few fields, stands as it is.
  std::string mixedFields(const std::string& text, const FieldPool& pool) {
    const std::vector<std::string_view> fields = fieldsOf(text);
    if (text.starts_with(';') || fields.size() < kSpeedField) return text;
    const auto drawn = [this](const std::vector<std::string_view>& from) {
      return from[random.below(static_cast<unsigned>(from.size()))];
    };
    // The head of one value up to `separator` and the tail of another from it (a first name
    // and a surname, a host and a domain): a list of a hundred entries gives about as many
    // different values as a world list has.
    const auto spliced = [&drawn](const std::vector<std::string_view>& from, char separator) {
      const std::string_view head = drawn(from);
      const std::string_view tail = drawn(from);
      const size_t headEnd = head.find(separator);
      const size_t tailStart = tail.find(separator);
      // No longer than the longer of the two: a field's length stays within the list's.
      if (headEnd == std::string_view::npos || tailStart == std::string_view::npos ||
          headEnd + tail.size() - tailStart > std::max(head.size(), tail.size())) {
        return std::string(head);
      }
      return std::string(head.substr(0, headEnd)) + std::string(tail.substr(tailStart));
    };
    std::string mixed = std::string(fields[0]) + "," + std::string(fields[1]);
    for (const std::vector<std::string_view>* from : {&pool.names, &pool.places, &pool.sysops}) {
      mixed += ",";
      mixed += spliced(*from, '_');
    }
    const auto phones = pool.phones.find(std::string(fields[0]));
    mixed += ",";
    mixed += phones == pool.phones.end() ? fields[5] : drawn(phones->second);
    // The speed and flag set of one entry, the value of each of its flags (a host name, a
    // port) from another entry that gives that flag one.
    for (const std::string_view flag : fieldsOf(drawn(pool.speedsAndFlags))) {
      mixed += ",";
      const size_t colon = flag.find(':');
      if (colon == std::string_view::npos) {
        mixed += flag;
      } else {
        mixed += flag.substr(0, colon + 1);
        mixed += spliced(pool.values.at(std::string(flag.substr(0, colon))), '.');
      }
    }
    return mixed;
  }

  static std::vector<std::string_view> fieldsOf(std::string_view text) {
    std::vector<std::string_view> fields;
    for (size_t at = 0;;) {
      const size_t comma = text.find(',', at);
      fields.push_back(text.substr(at, comma - at));
      if (comma == std::string_view::npos) return fields;
      at = comma + 1;
    }
  }

  // The fields that mixedFields draws from, of every entry of the list's zone.
  static FieldPool fieldPoolOf(const std::vector<std::string>& lines) {
    FieldPool pool;
    for (const std::string& text : lines) {
      const std::vector<std::string_view> fields = fieldsOf(text);
      if (text.starts_with(';') || fields.size() < kSpeedField) continue;
      pool.names.push_back(fields[2]);
      pool.places.push_back(fields[3]);
      pool.sysops.push_back(fields[4]);
      pool.phones[std::string(fields[0])].push_back(fields[5]);
      pool.speedsAndFlags.push_back(std::string_view(text).substr(
          static_cast<size_t>(fields[kSpeedField - 1].data() - text.data())));
      for (size_t i = kSpeedField - 1; i < fields.size(); ++i) {
        const size_t colon = fields[i].find(':');
        if (colon != std::string_view::npos) {
          pool.values[std::string(fields[i].substr(0, colon))].push_back(
              fields[i].substr(colon + 1));
        }
      }
    }
    return pool;
  }

  static bool isStructure(std::string_view keyword) {
    return keyword == "Zone" || keyword == "Region" || keyword == "Host";
  }

  static std::string_view keywordOf(std::string_view text) {
    return text.substr(0, text.find(','));
  }

  // The line with `keyword` and `number` in place of its first two fields.
  static std::string renumbered(const char* keyword, unsigned number, const std::string& text) {
    const size_t first = text.find(',');
    const size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    return std::string(keyword) + "," + std::to_string(number) +
           (second == std::string::npos ? std::string() : text.substr(second));
  }

  void zone(unsigned zoneNumber, unsigned long long until) {
    entry("Zone", zoneNumber, zoneNumber);
    commentBlock();
    for (unsigned i = 1; i <= 3 + random.below(4); ++i) node(i, zoneNumber);
    unsigned region = zoneNumber * 10;
    unsigned netNumber = zoneNumber * 100;
    while (written < until) {
      entry("Region", region++, zoneNumber);
      if (random.below(3) == 0) commentBlock();
      for (unsigned i = 1; i <= 1 + random.below(3); ++i) node(i, zoneNumber);
      const unsigned nets = 2 + random.below(6);
      for (unsigned i = 0; i < nets && written < until; ++i) net(netNumber++, zoneNumber, until);
    }
  }
};

unsigned long long parseSize(const char* text) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  switch (*end) {
    case 'K':
    case 'k': value <<= 10; break;
    case 'M':
    case 'm': value <<= 20; break;
    case 'G':
    case 'g': value <<= 30; break;
    default: break;
  }
  return value;
}

// Zone numbers separated by commas; stops at anything else.
std::vector<unsigned> parseOrder(const char* text) {
  std::vector<unsigned> order;
  for (char* end = nullptr;; text = end + 1) {
    const unsigned long zone = std::strtoul(text, &end, 10);
    if (end == text) break;
    order.push_back(static_cast<unsigned>(zone));
    if (*end != ',') break;
  }
  return order;
}

// The body of the list at `path`: its lines after the header line, up to a Ctrl-Z, each
// without its line end; nothing where it cannot be read or has no such line.
std::vector<std::string> bodyLinesOf(const char* path) {
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  size_t at = 0;
  const size_t end = std::min(text.find('\x1a'), text.size());
  for (bool header = true; at < end; header = false) {
    size_t next = text.find('\n', at);
    if (next == std::string::npos || next > end) next = end;
    std::string lineText = text.substr(at, next - at);
    if (!lineText.empty() && lineText.back() == '\r') lineText.pop_back();
    if (!header) lines.push_back(std::move(lineText));
    at = next + 1;
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seed = 1;
  unsigned long long bytes = 1 << 20;
  unsigned zones = 3;
  unsigned day = 352;
  std::vector<unsigned> order;
  std::vector<std::string> realLines;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--seed" && hasValue)
      seed = std::strtoull(argv[++i], nullptr, 10);
    else if (option == "--bytes" && hasValue)
      bytes = parseSize(argv[++i]);
    else if (option == "--zones" && hasValue)
      zones = static_cast<unsigned>(std::atoi(argv[++i]));
    else if (option == "--order" && hasValue)
      order = parseOrder(argv[++i]);
    else if (option == "--day" && hasValue)
      day = static_cast<unsigned>(std::atoi(argv[++i]));
    else if (option == "--lines-of" && hasValue) {
      realLines = bodyLinesOf(argv[++i]);
      if (realLines.empty()) {
        std::fprintf(stderr, "nodelist_generator: %s: no lines after a header line\n", argv[i]);
        return 1;
      }
    } else if (option[0] != '-' && path == nullptr)
      path = argv[i];
    else {
      std::fprintf(stderr,
                   "usage: nodelist_generator [--seed N] [--bytes N[K|M|G]] "
                   "[--zones N] [--order Z,Z,...] [--day N] [--lines-of LIST] [FILE]\n");
      return 2;
    }
  }
  if (zones == 0) zones = 1;
  if (order.empty()) {
    for (unsigned z = 1; z <= zones; ++z) order.push_back(z);
  }
  std::FILE* out = path ? std::fopen(path, "wb") : stdout;
  if (out == nullptr) {
    std::perror(path);
    return 1;
  }
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  // The header carries the body's CRC: the body is made once to compute it, then again,
  // from the same seed, to be written after the header.
  const auto header = [day](std::uint16_t crc) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(crc));
    return ";A FidoNet Nodelist for day number " + std::to_string(day) + " : " + digits;
  };
  Generator measure{Random{seed}, nullptr};
  measure.written = header(0).size() + 2;
  measure.body(order, bytes, realLines);
  Generator generator{Random{seed}, out};
  generator.line(header(measure.crc));
  generator.crc = 0;
  generator.body(order, bytes, realLines);
  std::fputc(0x1A, out);
  if (std::fclose(out) != 0) {
    std::perror(path ? path : "stdout");
    return 1;
  }
  return 0;
}
