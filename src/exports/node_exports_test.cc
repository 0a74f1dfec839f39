// SPDX-License-Identifier: MIT
#include "exports/node_exports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "kernels/escape_scan.h"
#include "kernels/host_bytes.h"
#include "kernels/ibn_lines.h"

namespace {

std::string hostsOf(const std::string& line, bool& binkp) { return binkdHosts(line, binkp); }

TEST(BinkdHosts, EachKindOfEntryGivesTheHostsAMailerCalls) {
  const struct {
    const char* line;
    bool binkp;
    const char* hosts;
  } cases[] = {
      // A bare IBN: the name field when it is a host, with the port written out.
      {",5,bbs.example.org,Town,Sysop,-Unpublished-,300,CM,IBN", true, "bbs.example.org:24554"},
      {",5,192.0.2.7,Town,Sysop,-Unpublished-,300,IBN", true, "192.0.2.7:24554"},
      // ... but not when it is no host name: left out.
      {",5,Fido_BBS,Town,Sysop,-Unpublished-,300,IBN", true, ""},
      {",5,localhost,Town,Sysop,-Unpublished-,300,IBN", true, ""},
      {",5,300.1.2.3,Town,Sysop,-Unpublished-,300,IBN", true, ""},
      {",5,bbs.example.org,Town,Sysop,-Unpublished-,300,CM", false, ""},
      // IBN:digits is a port for the INA hosts, every one, in order.
      {",5,b,T,S,-Unpublished-,300,INA:a.example.org,IBN:24555", true, "a.example.org:24555"},
      {"Hub,5,b,T,S,-Unpublished-,300,IBN,IBN:443,INA:a.example.org,INA:b.example.org", true,
       "a.example.org:24554;a.example.org:443;b.example.org:24554;b.example.org:443"},
      // Hosts given with IBN come before the INA ones; their own ports stand.
      {",5,x.org,T,S,-Unpublished-,300,INA:a.example.org,IBN:f1.n5.z2.binkp.net:24555,"
       "IBN:alt.example.org",
       true, "f1.n5.z2.binkp.net:24555;alt.example.org:24554"},
      // Duplicates dropped, whatever their case; a host that is none passed over.
      {",5,x,T,S,-Unpublished-,300,IBN:a.example.org,IBN:A.Example.org:24554,INA:b.example.org",
       true, "a.example.org:24554"},
      {",5,x,T,S,-Unpublished-,300,IBN:bogus:xx:yy,INA:b.example.org", true, "b.example.org:24554"},
      {",5,x,T,S,-Unpublished-,300,IBN:a.example.org:99999,IBN:0", true, ""},
      {",5,x,T,S,-Unpublished-,300,IBN:[2001:db8::1]:24555", true, "[2001:db8::1]:24555"},
      // User flags are not the node's flags.
      {",5,bbs.example.org,T,S,-Unpublished-,300,U,IBN", false, ""},
  };
  for (const auto& c : cases) {
    bool binkp = false;
    EXPECT_EQ(hostsOf(c.line, binkp), c.hosts) << c.line;
    EXPECT_EQ(binkp, c.binkp) << c.line;
  }
}

// A plain reading of what a host is: a DNS name of two labels or more, or an IPv4 address.
bool plainIsHost(const std::string& text) {
  std::vector<std::string> labels(1);
  for (const char c : text) {
    if (c == '.') {
      labels.emplace_back();
    } else {
      labels.back() += c;
    }
  }
  const auto digits = [](const std::string& label) {
    return !label.empty() &&
           std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const bool ipv4 = labels.size() == 4 && std::all_of(labels.begin(), labels.end(), [&](auto& l) {
                      return digits(l) && l.size() <= 3 && std::stoi(l) <= 255;
                    });
  if (labels.size() > 1 && labels.back().empty()) labels.pop_back();  // a final dot
  const bool name = text.size() - (text.ends_with('.') ? 1 : 0) <= 253 && labels.size() >= 2 &&
                    !digits(labels.back()) &&
                    std::all_of(labels.begin(), labels.end(), [](auto& l) {
                      return !l.empty() && l.size() <= 63 && l.front() != '-' && l.back() != '-' &&
                             std::all_of(l.begin(), l.end(), [](char c) {
                               return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
                             });
                    });
  return ipv4 || name;
}

TEST(BinkdHosts, ANameFieldIsAHostWhereAPlainReadingOfItsLabelsSaysSo) {
  // Labels of digits, letters and hyphens, now and then empty, long, of a byte of no host or
  // ended by a final dot.
  std::mt19937 random(5);
  constexpr std::string_view kBytes = "19250aZz--";
  constexpr std::string_view kHostile = "_ :[]\x80";
  int names = 0;
  int others = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string name;
    for (size_t labels = 1 + random() % 5; labels > 0; --labels) {
      std::string label(random() % 5, ' ');
      for (char& c : label) c = kBytes[random() % kBytes.size()];
      if (random() % 40 == 0) label = std::string(60 + random() % 8, 'a');
      if (random() % 30 == 0) label.insert(0, 1, kHostile[random() % kHostile.size()]);
      name += (name.empty() ? "" : ".") + label;
    }
    if (random() % 4 == 0) {  // parts of digits, as an IPv4 address has, or nearly
      name.clear();
      for (size_t parts = random() % 2 == 0 ? 4 : 3 + random() % 3; parts > 0; --parts) {
        std::string part = std::to_string(random() % (random() % 2 == 0 ? 300 : 2000));
        if (random() % 10 == 0) part.insert(0, 1, '0');
        name += (name.empty() ? "" : ".") + part;
      }
    }
    if (random() % 10 == 0) name += '.';
    if (random() % 60 == 0) name = std::string(245 + random() % 12, 'a') + ".org";
    bool binkp = false;
    const std::string hosts = hostsOf(",5," + name + ",T,S,-Unpublished-,300,IBN", binkp);
    EXPECT_EQ(!hosts.empty(), plainIsHost(name)) << name;
    ++(hosts.empty() ? others : names);
  }
  // The texts hold both kinds, many of each.
  EXPECT_GT(names, 500);
  EXPECT_GT(others, 500);
}

TEST(BinkdHosts, NamesOfEveryLengthAroundTheLooksBlocksAgreeWithAPlainReading) {
  // Hosts are told 16 bytes a look below 64 bytes and one byte at a time above: names of each
  // length up to past 64, their last byte and label varied at each.
  const std::string_view lasts[] = {"org", "9", "-", "", "Org.", "7.", "a-b", "_"};
  for (size_t size = 1; size <= 70; ++size) {
    for (const std::string_view last : lasts) {
      for (const char fill : {'a', '1', '.', '-'}) {
        std::string name(size > last.size() + 1 ? size - last.size() - 1 : 0, 'b');
        for (size_t at = 3; at < name.size(); at += 7) name[at] = fill;
        name += '.';
        name += last;
        bool binkp = false;
        const std::string hosts = hostsOf(",5,x,T,S,-Unpublished-,300,IBN:" + name, binkp);
        EXPECT_EQ(!hosts.empty(), plainIsHost(name)) << name;
      }
    }
  }
  for (const std::string_view ipv4 : {"1.2.3.4", "1.2.3.256", "1.2.3", "01.2.3.4", "1.2.3.4."}) {
    bool binkp = false;
    const std::string hosts = hostsOf(",5,x,T,S,-Unpublished-,300,IBN:" + std::string(ipv4), binkp);
    EXPECT_EQ(!hosts.empty(), plainIsHost(std::string(ipv4))) << ipv4;
  }
}

TEST(BinkdHosts, TheKindsOfAHostsBytesByVectorAreThoseOneByOne) {
  // Every byte value at every place of a block, the bytes after the text zero.
  std::mt19937 random(253);
  for (int round = 0; round < 4000; ++round) {
    alignas(16) char block[kernels::kByteBlockSize] = {};
    const size_t size = random() % kernels::kByteBlockSize;
    for (size_t at = 0; at < size; ++at) block[at] = static_cast<char>(random() % 256);
    const kernels::HostBytes vector = kernels::hostBytes(block, size);
    const kernels::HostBytes plain = kernels::hostBytesOneByOne(block, size);
    ASSERT_EQ(std::tie(vector.dots, vector.hyphens, vector.digits, vector.letters),
              std::tie(plain.dots, plain.hyphens, plain.digits, plain.letters));
  }
}

TEST(BinkdHosts, AnEntryOfOneIbnFlagGivesWhatTheListsOfHostsAndPortsGive) {
  // One IBN flag that names no host, and one INA flag or none, take a shorter way than the
  // lists of hosts and ports; the same flag written twice takes the lists, and gives the same.
  const char* const ibns[] = {"IBN", "IBN:", "IBN:24555", "IBN:0", "IBN:99999", "IBN:443"};
  const char* const inas[] = {
      "", ",INA:a.example.org", ",INA:", ",INA:Fido_BBS", ",INA:1.2.3.4", ",INA:[2001:db8::1]"};
  const char* const names[] = {"bbs.example.org", "Fido_BBS", "192.0.2.7", "[2001:db8::1]", ""};
  for (const char* ibn : ibns) {
    for (const char* ina : inas) {
      for (const char* name : names) {
        const std::string head = std::string(",5,") + name + ",T,S,-Unpublished-,300,CM";
        const std::string once = head + ina + "," + ibn;
        const std::string twice = head + "," + ibn + ina + "," + ibn;
        bool onceBinkp = false;
        bool twiceBinkp = false;
        EXPECT_EQ(hostsOf(once, onceBinkp), hostsOf(twice, twiceBinkp)) << once;
        EXPECT_TRUE(onceBinkp && twiceBinkp) << once;
      }
    }
  }
}

TEST(BinkdAddresses, EachAddressIsWrittenOnceWhereverItComesAgain) {
  const struct {
    CutAddress address;
    bool first;
  } cases[] = {
      {{2, kNoNumber, 2, 0}, true},
      {{2, 20, 20, 0}, true},
      {{2, 20, 20, 5}, true},
      {{2, 20, 20, 5}, false},
      {{2, 20, 200, 5}, true},
      {{2, 20, 200, 40000}, true},
      {{2, 20, 200, 40000}, false},
      {{3, 30, 200, 5}, true},
      // A net that comes again knows its nodes; the nets after it do not take them.
      {{2, 20, 20, 5}, false},
      {{2, 20, 20, 6}, true},
      {{2, 20, 201, 5}, true},
      {{2, 20, 201, 6}, true},
      {{2, 20, 200, 40000}, false},
      {{2, 20, 200, 7}, true},
      {{2, 20, 202, 40000}, true},
      {{2, 20, 40001, 5}, true},
      {{2, 20, 202, 5}, true},
      {{2, 20, 40001, 5}, false},
  };
  BinkdAddresses written;
  for (const auto& c : cases) {
    EXPECT_EQ(firstTimeOf(written, c.address), c.first)
        << c.address.zone << ":" << c.address.net << "/" << c.address.node;
  }
}

TEST(BinkdRun, TheSearchesByBlockFindWhatAPlainSearchFinds) {
  // Texts of the few bytes that matter, long enough to cross several blocks.
  std::mt19937 random(36);
  constexpr std::string_view kBytes = "IBN,\r\nx";
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 300, ' ');
    for (char& c : text) c = kBytes[random() % kBytes.size()];
    const std::string_view bytes(text);
    for (size_t from = 0; from <= bytes.size(); from += 1 + random() % 40) {
      ASSERT_EQ(findIbn(bytes, from), bytes.find("IBN", from)) << text << " from " << from;
    }
  }
}

TEST(BinkdRun, TheLinesWithIbnOfARunAreThoseAPlainSplitFinds) {
  // Lines ended by CR LF, as a run's are, of the bytes that matter; "IBN" at every place of
  // a block, across blocks and at the very end.
  std::mt19937 random(360);
  constexpr std::string_view kBytes = "IBNx,I";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int lines = static_cast<int>(random() % 8); lines > 0; --lines) {
      std::string line(random() % 150, ' ');
      for (char& c : line) c = kBytes[random() % kBytes.size()];
      if (random() % 3 == 0) line.insert(random() % (line.size() + 1), "IBN");
      text += line + "\r\n";
    }
    std::vector<std::string_view> plain;
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\r', start);
      const std::string_view line = std::string_view(text).substr(start, end - start);
      if (line.find("IBN") != std::string_view::npos) plain.push_back(line);
      start = end + 2;
    }
    std::vector<std::string_view> found;
    kernels::forEachLineWithIbn(text, [&found](std::string_view line) { found.push_back(line); });
    ASSERT_EQ(found, plain) << text;
  }
}

TEST(BinkdRun, ARunsLinesGiveWhatTheSameLinesGiveOneByOne) {
  // Entries of hostile flags and fields, long and short, handed as one run (the lines found
  // in its bytes, their fields read past each line's end) and as lines with their addresses.
  std::mt19937 random(24554);
  const char* const flags[] = {"IBN",
                               "IBN:443",
                               "IBN:a.example.org",
                               "IBN:",
                               "IBNX",
                               "INA:b.org",
                               "INA:",
                               "INA",
                               "INAX:",
                               "U",
                               "IBN:0",
                               "CM",
                               "IBN:[2001:db8::1]",
                               "I",
                               "",
                               "IB",
                               "INA:1.2.3.4",
                               "IBN:c.org:24555"};
  const char* const names[] = {"bbs.example.org", "Fido_BBS", "192.0.2.7", "x", "", "IBN"};
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    std::vector<std::string> lines;
    for (int count = static_cast<int>(random() % 12); count > 0; --count) {
      std::string line = random() % 5 == 0 ? "Hub," : ",";
      line += random() % 9 == 0 ? "x" : std::to_string(random() % 70);
      line += std::string(",") + names[random() % std::size(names)] + ",T,S,-Unpublished-,300";
      for (size_t flag = random() % 12; flag > 0; --flag) {
        line += std::string(",") + flags[random() % std::size(flags)];
      }
      lines.push_back(line);
      bytes += line + "\r\n";
    }
    const CutAddress place{2, 20, 200, kNoNumber};
    OutputFile asRun, asLines;
    asRun.buffer.resize(size_t{1} << 20);
    asLines.buffer.resize(size_t{1} << 20);
    BinkdTally runTally, linesTally;
    const CutReceiver run = binkdReceiver(asRun, "fidonet", runTally);
    const CutReceiver byLine = binkdReceiver(asLines, "fidonet", linesTally);
    CutRun cut;
    cut.bytes = bytes;
    cut.lines = static_cast<unsigned>(lines.size());
    cut.place = place;
    run.nodeRun(cut);
    for (const std::string& text : lines) {
      CutLine line;
      line.text = text;
      line.kind = text.starts_with("Hub,") ? LineKind::hub : LineKind::node;
      line.address = place;
      line.address.node = numberField(text).value;
      byLine.line(line);
    }
    ASSERT_EQ(std::string(asRun.buffer.data(), asRun.used),
              std::string(asLines.buffer.data(), asLines.used))
        << bytes;
    ASSERT_EQ(runTally.written, linesTally.written) << bytes;
    ASSERT_EQ(runTally.leftOut, linesTally.leftOut) << bytes;
  }
}

TEST(ExportBytes, ALinesLookForEscapesAndQuotesAgreesWithOneByByte) {
  std::mt19937 random(437);
  constexpr std::string_view kBytes = "aZ__ ,\"\\\r\n\x01\x1f\x7f\x80\xff";
  for (int round = 0; round < 3000; ++round) {
    // Mostly plain bytes, so that a byte that needs a look stands anywhere in a long text.
    std::string text(random() % 100, 'a');
    for (char& c : text) {
      if (random() % 16 == 0) c = kBytes[random() % kBytes.size()];
    }
    const auto count = [&text](auto needsLook) {
      return std::count_if(text.begin(), text.end(), needsLook);
    };
    EXPECT_EQ(needsNoJsonEscape(text), count([](char c) {
                                         const auto byte = static_cast<unsigned char>(c);
                                         return byte < 0x20 || byte >= 0x7f || c == '"' ||
                                                c == '\\';
                                       }) == 0)
        << text;
    std::string copy(text.size(), ' '), plain(text.size(), ' ');
    kernels::copyWithBlanks(copy.data(), text.data(), text.size());
    kernels::copyWithBlanksOneByOne(plain.data(), text.data(), text.size());
    EXPECT_EQ(copy, plain) << text;
    EXPECT_EQ(needsNoCsvQuote(text),
              count([](char c) { return c == '"' || c == '\r' || c == '\n'; }) == 0)
        << text;
  }
}

TEST(BinkdAddresses, NetsThatComeAgainAgreeWithASetOfEveryAddress) {
  // Few nets and nodes, so that nets come again often, each time with nodes old and new.
  std::mt19937 random(2);
  std::set<std::tuple<int, int, int>> seen;
  BinkdAddresses written;
  CutAddress address{2, kNoNumber, 1, 0};
  for (int line = 0; line < 200000; ++line) {
    if (random() % 8 == 0) {
      address.zone = 1 + static_cast<int>(random() % 3);
      const int nets[] = {1, 2, 3, 700, 32767, 32768, 40000};
      address.net = nets[random() % std::size(nets)];
    }
    const int nodes[] = {0, 1, 2, 63, 64, 300, 32767, 32768};
    address.node =
        random() % 4 == 0 ? nodes[random() % std::size(nodes)] : static_cast<int>(random() % 600);
    const bool first = seen.emplace(address.zone, address.net, address.node).second;
    ASSERT_EQ(firstTimeOf(written, address), first)
        << line << ": " << address.zone << ":" << address.net << "/" << address.node;
  }
}

TEST(BinkdHosts, TheDomainIsGivenOrTheListsNameInLowerCase) {
  EXPECT_EQ(binkdDomain("FsxNet", "TQWNET"), "fsxnet");
  EXPECT_EQ(binkdDomain("", "TQWNET"), "tqwnet");
  EXPECT_EQ(binkdDomain("", ""), "fidonet");
}

TEST(JsonString, BytesBeyondAsciiAreCodePage437AndControlBytesEscaped) {
  std::string out;
  appendJsonString(out, "a\"b\\c\x01\x1f\x7f\t_\x80\xe1\xfe\xff");
  EXPECT_EQ(out,
            "\"a\\\"b\\\\c\\u0001\\u001f\\u007f\\u0009_\xc3\x87\xc3\x9f\xe2\x96\xa0\xc2\xa0\"");
  out.clear();
  appendJsonString(out, "Krel_BBS", true);
  EXPECT_EQ(out, "\"Krel BBS\"");
}

}  // namespace
