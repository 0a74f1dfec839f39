// SPDX-License-Identifier: MIT
// The whole extraction over arbitrary bytes and option sets, into files in memory. Checks
// what must hold for every input: CR LF line ends, output lines that are the whole header,
// separators, the trailer and input lines in their order, counters that match what was
// written, comments that are comment lines of the input, the same cut where the
// receivers take the node runs line by line, and the lines handed on that the rules give;
// and --check's findings on the same bytes, which are the same however the bytes are cut, on
// the reading rule's lines, with its body CRC.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check/list_check.h"
#include "files/crc16.h"
#include "memory_extraction.h"
#include "test_references.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The reading rule's lines, each cut to what the reader keeps of it.
std::vector<std::string_view> inputLines(std::string_view data) {
  std::vector<std::string_view> lines;
  for (const ReferenceLine& line : referenceLines(data)) lines.push_back(line.text.substr(0, 4096));
  return lines;
}

std::vector<std::string_view> outputLines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 16);
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string_view line = text.substr(start, end - start);
    require(line.find_first_of("\r\n") == std::string_view::npos);
    lines.push_back(line);
  }
  require(start == text.size());  // nothing after the last CR LF
  return lines;
}

bool opens(std::string_view line) {
  return line.starts_with("Zone,") || line.starts_with("Region,") || line.starts_with("Host,");
}

// Takes the next text of up to five bytes from the option bytes.
std::string take(std::string_view& options) {
  if (options.empty()) return {};
  const size_t length = static_cast<unsigned char>(options[0]) % 6;
  const std::string text(options.substr(1, length));
  options.remove_prefix(std::min(options.size(), 1 + length));
  return text;
}

// --check's report of the bytes handed over in pieces of `piece` bytes (0: at once).
std::string checkReport(std::string_view input, const RunSettings& settings, size_t piece,
                        ListCheck& check) {
  std::string report;
  startListCheck(check,
                 {"LIST", "NODELIST.123", settings.selectionLevel, settings.zoneText,
                  settings.regionText, settings.netText},
                 [&report](std::string_view finding) { report += finding; });
  for (size_t at = 0; at < input.size(); at += piece == 0 ? input.size() : piece) {
    takeListBytes(check, input.substr(at, piece == 0 ? input.size() : piece));
  }
  finishListCheck(check);
  return report + checkSummary(check);
}

void requireSameCheck(std::string_view input, const RunSettings& settings, size_t piece) {
  ListCheck whole;
  ListCheck cut;
  const std::string report = checkReport(input, settings, 0, whole);
  require(checkReport(input, settings, piece, cut) == report);
  const std::vector<ReferenceLine> lines = referenceLines(input);
  require(whole.lines == lines.size());
  if (lines.size() > 1) {
    const size_t from = static_cast<size_t>(lines[1].text.data() - input.data());
    const size_t to = std::min(input.find('\x1a'), input.size());
    require(finishBodyCrc(whole.body) ==
            updateCrc16(0, bodyAsCounted(input.substr(from, to - from))));
  }
  size_t findings = 0;
  for (const char c : report) findings += c == '\n' ? 1 : 0;
  require(findings == whole.errors + whole.warnings + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const unsigned flags = static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1])
                                                                    << 8;
  const size_t optionLength = std::min<size_t>(size - 2, flags >> 12);
  std::string_view options = bytes.substr(2, optionLength);
  const std::string_view input = bytes.substr(2 + optionLength);

  RunSettings settings;
  const SelectionLevel levels[] = {4, 6, 7, 8};
  settings.selectionLevel = levels[flags & 3];
  settings.removeHold = flags & 4;
  settings.removeDown = flags & 8;
  settings.removePvt = flags & 16;
  settings.writeComments = flags & 32;
  settings.makeNlOption = flags & 64;
  settings.suppressZone = flags & 128;
  settings.suppressRegion = flags & 256;
  settings.displayProgress = flags & 512;
  settings.zoneText = take(options);
  settings.regionText = take(options);
  settings.netText = take(options);

  MemoryFiles files;
  files.wholeRun = false;
  files.bufferSize = 256;  // small buffers: many writes, and little memory to fill a run
  const ExtractionResult result = extractInMemory(input, settings, files);
  require(result.exitCode == 0 || result.exitCode == 3);

  const std::vector<std::string_view> in = inputLines(input);
  const std::string_view header = referenceLines(input).front().text;  // copied whole
  const std::vector<std::string_view> out = outputLines(result.output);
  require(!out.empty() && out.back() == ";");
  size_t next = 0;
  if (!settings.makeNlOption) {
    require(out.size() >= 2 && out[0] == header);
    next = 1;
  }
  // The lines between header and trailer: separators before opening lines, the rest input
  // lines in order (the header line may itself be classified again).
  NodeCounters counted;
  size_t inputAt = 0;
  for (size_t i = next; i + 1 < out.size(); ++i) {
    if (out[i] == ";") {
      require(i + 2 < out.size() && opens(out[i + 1]));
      ++i;
    } else {
      require(!opens(out[i]));
    }
    const std::string_view entry = out[i];
    while (inputAt < in.size() && in[inputAt] != entry) ++inputAt;
    require(inputAt < in.size());
    ++inputAt;
    auto& c = counted;
    if (entry.starts_with(",")) ++c.nodes;
    if (entry.starts_with("Region,")) ++c.regions;
    if (entry.starts_with("Host,")) ++c.hosts;
    if (entry.starts_with("Hub")) ++c.hubs;
    if (entry.starts_with("Down,")) ++c.down;
    if (entry.starts_with("Hold,")) ++c.hold;
    if (entry.starts_with("Pvt,")) ++c.privates;
    require(!entry.starts_with(";A") && !entry.starts_with(";S"));
  }
  require(result.counters == counted);

  if (settings.writeComments) {
    const std::vector<std::string_view> comments = outputLines(result.comments);
    require(!comments.empty() && comments[0] == header);
    size_t at = 0;
    for (size_t i = 1; i < comments.size(); ++i) {
      require(comments[i].starts_with(";A") || comments[i].starts_with(";S"));
      while (at < in.size() && in[at] != comments[i]) ++at;
      require(at < in.size());
      ++at;
    }
  } else {
    require(result.comments.empty());
  }

  // Receivers that take the runs whole and line by line get the same cut, which is the run's.
  const DirectCut whole = cutDirectly(input, settings);
  const DirectCut byLine = cutDirectly(input, settings, {}, true);
  // The lines handed on, in blocks of a size the input picks, are those of the rules read
  // line by line (without -H, -D and -P, which leave lines out of the cut, not the parts).
  std::vector<std::pair<std::string, bool>> handed;
  CutReceiver keeper;
  keeper.takesRunsByLine = true;
  keeper.line = [&handed](const CutLine& line) {
    handed.emplace_back(std::string(line.text), !line.inCut);
  };
  RunSettings unfiltered = settings;
  unfiltered.removeHold = unfiltered.removeDown = unfiltered.removePvt = false;
  const DirectCut kept =
      cutDirectly(input, unfiltered, {keeper}, false, 1 + (flags >> 10) % 4 * 97);
  const ReferenceCut reference =
      referenceCut(input, settings.selectionLevel, settings.zoneText, settings.regionText,
                   settings.netText, settings.suppressZone, settings.suppressRegion);
  require(handed == reference.lines && kept.complete == reference.complete);
  require(byLine.output == whole.output && byLine.counters == whole.counters);
  require(byLine.complete == whole.complete && whole.complete == (result.exitCode == 0));
  require(result.counters == whole.counters && result.output.ends_with(whole.output + ";\r\n"));

  RunSettings checking = settings;
  checking.selectionLevel = settings.selectionLevel == 8 ? 0 : settings.selectionLevel;
  requireSameCheck(input, checking, 1 + (flags >> 10 & 3) * 7);
  return 0;
}
