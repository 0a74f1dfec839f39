// SPDX-License-Identifier: MIT
#include "run/word_files.h"

#include "host/failure_reason.h"
#include "records/text.h"
#include "run/command_line.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The whole file, or the failure of the read.
Status readWholeFile(host::FileSystem& fileSystem, std::string_view path, std::string& text) {
  host::FileHandle file;
  Status result = fileSystem.openForReading(path, file);
  if (result) return result;
  std::string_view block;
  while ((result = fileSystem.readBlock(file, block)).ok() && !block.empty()) text += block;
  Status closed = fileSystem.closeFile(file);
  return result ? result : closed;
}

std::string refusalLine(std::string_view word, std::string_view why) {
  return "krelnl: " + escapeControlBytes(word) + " " + std::string(why) + " (exit 2)\n";
}

// The file's words, or the line that refuses it.
std::string readWordFile(host::FileSystem& fileSystem, std::string_view word,
                         std::vector<std::string>& words) {
  std::string text;
  if (const Status failure = readWholeFile(fileSystem, word.substr(1), text)) {
    return refusalLine(word, "cannot be read: " + host::failureReason(failure));
  }
  SplitWordFile split = splitWordFile(text);
  switch (split.verdict) {
    case WordFileText::words: words = std::move(split.words); return {};
    case WordFileText::unterminatedQuote:
      return refusalLine(word, "has a quote that is not closed");
    case WordFileText::noWord: return refusalLine(word, "holds no word");
    case WordFileText::wordsFileInside:
      return refusalLine(
          word, "names a words file of its own, " + escapeControlBytes(split.wordsFileWord));
  }
  return {};
}

}  // namespace

SplitWordFile splitWordFile(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  SplitWordFile split;
  size_t at = 0;
  while (at < text.size()) {
    if (isBlank(text[at])) {
      ++at;
      continue;
    }
    if (text[at] == '#') {
      const size_t end = text.find('\n', at);
      at = end == std::string_view::npos ? text.size() : end;
      continue;
    }
    std::string word;
    bool quoted = false;
    for (; at < text.size() && (quoted || !isBlank(text[at])); ++at) {
      if (quoted && (text[at] == '\n' || text[at] == '\r')) break;  // a quote ends on its line
      if (text[at] == '"') {
        quoted = !quoted;
      } else {
        word += text[at];
      }
    }
    if (quoted) return {WordFileText::unterminatedQuote, {}, {}};
    if (word.starts_with('@')) return {WordFileText::wordsFileInside, {}, word};
    if (isWord(word)) split.words.push_back(std::move(word));
  }
  if (split.words.empty()) split.verdict = WordFileText::noWord;
  return split;
}

ExpandedWords expandWordFiles(host::FileSystem& fileSystem, const std::vector<std::string>& words) {
  ExpandedWords expanded;
  for (const std::string& word : words) {
    if (!word.starts_with('@')) {
      expanded.words.push_back(word);
      continue;
    }
    std::vector<std::string> fileWords;
    std::string refusal = readWordFile(fileSystem, word, fileWords);
    if (!refusal.empty()) {
      if (expanded.refusal.empty()) {
        expanded.refusal = std::move(refusal);
        expanded.refusalAt = expanded.words.size();
      }
      continue;
    }
    expanded.words.insert(expanded.words.end(), fileWords.begin(), fileWords.end());
  }
  return expanded;
}
