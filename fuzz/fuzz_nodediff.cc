// SPDX-License-Identifier: MIT
// A nodediff applied to a list, both in memory. Either the two files are arbitrary bytes,
// and what must hold is: a result that is kept passes its CRC and is a complete list (CR LF
// lines, one closing Ctrl-Z), nothing but the list, the diff and the result is touched,
// nothing of a result that is not kept remains, and reading the list line by line gives the
// same outcome; or two lists are made from the bytes, and the diff that the diff maker
// writes between them applies and gives the second.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diffs/apply_nodediff.h"
#include "files/crc16.h"
#include "memory_file_system.h"
#include "nodediff_maker.h"
#include "test_references.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

constexpr const char* kList = "/in/NODELIST.001";
constexpr const char* kDiff = "/in/NODEDIFF.008";
constexpr const char* kResult = "/in/NODELIST.new";

std::set<std::string> names(const MemoryFileSystem& files) {
  std::set<std::string> all;
  for (const auto& [name, entry] : files.entries) all.insert(name);
  return all;
}

struct Application {
  NodediffOutcome outcome;
  std::string result;  // when it was kept
};

// Applies and checks that nothing but the list, the diff and a kept result is touched.
Application applyInMemory(std::string_view list, std::string_view diff, size_t blockSize,
                          bool lineByLine) {
  MemoryFileSystem files;
  files.blockSize = blockSize;
  files.addFile(kList, list);
  files.addFile(kDiff, diff);
  const std::set<std::string> before = names(files);
  // The result is written under a temporary name beside its own, which a failure removes.
  files.onCall = [](FileCall, const std::string& name) {
    require(name == kList || name == kDiff || name == kResult ||
            name.starts_with("/in/.NODELIST.new."));
  };
  Application application{applyNodediffFiles(files, kList, kDiff, kResult, {}, lineByLine), {}};
  require(files.contents(kList) == list && files.contents(kDiff) == diff);
  std::set<std::string> expected = before;
  if (application.outcome.kind == NodediffOutcome::Kind::applied) {
    expected.insert(application.outcome.resultPath);
    application.result = files.contents(application.outcome.resultPath);
  }
  require(names(files) == expected);
  return application;
}

// Applies and checks what holds for every outcome, and that reading the list line by line
// gives the same; the result's bytes when it was kept.
std::string applyChecked(std::string_view list, std::string_view diff, size_t blockSize) {
  const Application fast = applyInMemory(list, diff, blockSize, false);
  const Application reference = applyInMemory(list, diff, blockSize, true);
  const NodediffOutcome& outcome = fast.outcome;
  require(outcome.kind == reference.outcome.kind && outcome.reason == reference.outcome.reason &&
          outcome.diffLine == reference.outcome.diffLine && fast.result == reference.result);
  if (outcome.kind != NodediffOutcome::Kind::applied) return {};
  const std::string& result = fast.result;
  // A complete list: CR LF after every line, one Ctrl-Z at the end and none before it.
  require(!result.empty() && result.back() == '\x1a');
  const std::string_view text(result.data(), result.size() - 1);
  require(text.find('\x1a') == std::string_view::npos && text.ends_with("\r\n"));
  for (size_t at = 0; (at = text.find_first_of("\r\n", at)) != std::string_view::npos; at += 2) {
    require(text.compare(at, 2, "\r\n") == 0);
  }
  const size_t headerEnd = text.find("\r\n");
  const std::string_view header = text.substr(0, headerEnd);
  const std::optional<size_t> field = crcFieldOffset(header);
  require(field.has_value());
  const unsigned expectedCrc =
      static_cast<unsigned>(std::stoul(std::string(header.substr(*field, 5))));
  require(updateCrc16BitByBit(0, text.substr(headerEnd + 2)) == expectedCrc);
  require(outcome.crc == expectedCrc);
  require(headerDayNumber(header) == outcome.dayNumber);
  return result;
}

// Lines made from the bytes: split at LF, without the bytes that end a line or the data.
std::vector<std::string> linesOf(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string line(bytes.substr(start, end - start));
    for (char& c : line) {
      if (c == '\r' || c == '\x1a') c = '.';
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const unsigned control = static_cast<unsigned char>(bytes[0]);
  const size_t blockSizes[] = {1, 2, 3, 7, 64, 4096, 4097, size_t{64} * 1024};
  const size_t blockSize = blockSizes[control & 7];
  const size_t split = static_cast<unsigned char>(bytes[1]) | static_cast<size_t>(bytes[2]) << 8;
  const std::string_view rest = bytes.substr(3);
  const std::string_view first = rest.substr(0, std::min(split, rest.size()));
  const std::string_view second = rest.substr(first.size());
  if ((control & 8) == 0) {
    (void)applyChecked(first, second, blockSize);
    return 0;
  }
  const std::vector<std::string> oldList = listLines(1 + control % 366, linesOf(first));
  const std::vector<std::string> newList = listLines(1 + (split % 366), linesOf(second));
  const size_t window = 1 + (control >> 4);
  const std::string diff = makeNodediffText(oldList, newList, window);
  require(applyChecked(listFile(oldList), diff, blockSize) == listFile(newList));
  return 0;
}
