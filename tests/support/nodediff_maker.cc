// SPDX-License-Identifier: MIT
#include "nodediff_maker.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <unordered_map>

#include "files/crc16.h"

namespace {

constexpr std::uint64_t kCountMax = 32767;

// The lines of a list not yet used by a command, read ahead as far as a search needs.
struct Window {
  const NextLine& next;
  std::deque<std::string> lines;
  bool ended = false;

  // True when at least `count` lines are held.
  bool fill(size_t count) {
    while (lines.size() < count && !ended) {
      std::string line;
      if (next(line)) {
        lines.push_back(std::move(line));
      } else {
        ended = true;
      }
    }
    return lines.size() >= count;
  }
  void drop(size_t count) { lines.erase(lines.begin(), lines.begin() + static_cast<long>(count)); }
};

// A command's count of more than 32767 goes out as several commands.
void writeCommand(const DiffLineSink& diff, char letter, std::uint64_t count) {
  for (; count > 0; count -= std::min(count, kCountMax)) {
    diff(letter + std::to_string(std::min(count, kCountMax)));
  }
}

void writeAdded(const DiffLineSink& diff, Window& added, size_t count) {
  for (size_t from = 0; from < count; from += kCountMax) {
    const size_t chunk = std::min<size_t>(count - from, kCountMax);
    diff("A" + std::to_string(chunk));
    for (size_t i = 0; i < chunk; ++i) diff(added.lines[from + i]);
  }
  added.drop(count);
}

}  // namespace

void makeNodediff(const NextLine& oldList, const NextLine& newList, const DiffLineSink& diff,
                  size_t window) {
  Window old{oldList, {}, false};
  Window now{newList, {}, false};
  diff(old.fill(1) ? old.lines.front() : std::string());
  for (;;) {
    std::uint64_t same = 0;
    while (old.fill(1) && now.fill(1) && old.lines.front() == now.lines.front()) {
      old.lines.pop_front();
      now.lines.pop_front();
      ++same;
    }
    writeCommand(diff, 'C', same);
    if (!old.fill(1) && !now.fill(1)) break;
    old.fill(window);
    now.fill(window);
    const size_t oldCount = std::min(old.lines.size(), window);
    const size_t newCount = std::min(now.lines.size(), window);
    std::unordered_map<std::string_view, size_t> firstInNew;
    for (size_t j = newCount; j-- > 0;) firstInNew[now.lines[j]] = j;
    // The nearest line of each that matches again; none within the windows skips them both.
    size_t skipOld = oldCount;
    size_t addNew = newCount;
    for (size_t i = 0; i < oldCount && i < skipOld + addNew; ++i) {
      const auto match = firstInNew.find(old.lines[i]);
      if (match != firstInNew.end() && i + match->second < skipOld + addNew) {
        skipOld = i;
        addNew = match->second;
      }
    }
    writeCommand(diff, 'D', skipOld);
    old.drop(skipOld);
    writeAdded(diff, now, addNew);
  }
}

std::string makeNodediffText(const std::vector<std::string>& oldList,
                             const std::vector<std::string>& newList, size_t window) {
  const auto from = [](const std::vector<std::string>& lines) {
    return [&lines, at = size_t{0}](std::string& line) mutable {
      if (at == lines.size()) return false;
      line = lines[at++];
      return true;
    };
  };
  std::string text;
  makeNodediff(
      from(oldList), from(newList),
      [&text](std::string_view line) {
        text.append(line);
        text.append("\r\n");
      },
      window);
  return text;
}

std::vector<std::string> listLines(unsigned day, const std::vector<std::string>& body) {
  std::uint16_t crc = 0;
  for (const std::string& line : body) crc = updateCrc16(updateCrc16(crc, line), "\r\n");
  char header[80];
  (void)std::snprintf(header, sizeof header, ";A Test list for day number %u : %05u", day,
                      unsigned{crc});
  std::vector<std::string> lines{header};
  lines.insert(lines.end(), body.begin(), body.end());
  return lines;
}

std::string listFile(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) (text += line) += "\r\n";
  return text + '\x1a';
}
