// SPDX-License-Identifier: MIT
// The command line over arbitrary words (split at NUL bytes): parseCommandLine keeps every
// field within its bound and counts each selection letter once; a refused command line
// never draws a screen nor touches a file, and an accepted one has what a run needs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/screen.h"
#include "memory_file_system.h"
#include "run/command_line.h"
#include "run/run_sequence.h"
#include "run/run_state.h"
#include "test_references.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  const std::vector<std::string> words = commandLineWords(arguments);
  RunSettings settings;
  parseCommandLine(settings, words, "/current");
  // A value never begins with - or +, so every such word is an option word: the level is
  // the letters present, whatever their number.
  unsigned level = 0;
  bool comments = false;
  for (const std::string& word : words) {
    require(isWord(word));
    if (word.size() < 2 || word[0] != '-') continue;
    const char letter = static_cast<char>(word[1] & ~0x20);
    level |= letter == 'Z' ? 4u : letter == 'R' ? 2u : letter == 'N' ? 1u : 0u;
    comments = comments || letter == 'C';
  }
  require(settings.selectionLevel == level);
  require(settings.writeComments == comments);
  require(settings.zoneText.size() <= kSelectionTextMax &&
          settings.regionText.size() <= kSelectionTextMax &&
          settings.netText.size() <= kSelectionTextMax &&
          settings.inputDir.size() <= kDirectoryMax && settings.outputDir.size() <= kDirectoryMax &&
          settings.commentsDir.size() <= kDirectoryMax && settings.listName.size() <= kNameMax &&
          settings.diffName.size() <= kNameMax);

  const std::string refusal = commandLineRefusal(words);
  if (refusal.empty()) {
    if (words.empty()) return 0;
    // What the refusals guarantee to the run: an output directory, or a check that writes
    // no file.
    require(settings.checkList ? settings.outputDir.empty() && !settings.writeComments &&
                                     !settings.writeOwnCrc && !settings.checkCrc
                               : !settings.outputDir.empty());
    require((level & kZoneLetter) == 0 || !settings.zoneText.empty());
    require((level & kRegionLetter) == 0 || !settings.regionText.empty());
    require((level & kNetLetter) == 0 || !settings.netText.empty());
    return 0;
  }
  require(refusal.starts_with("krelnl: ") && refusal.ends_with("\n"));
  require(refusal.find('\n') == refusal.size() - 1);
  for (const char c : refusal.substr(0, refusal.size() - 1)) {
    require(static_cast<unsigned char>(c) >= 32 && c != 127);
  }
  // A refused word never draws a screen, and nothing is read or written: the words files
  // that "@" words name are looked for (there are none here), nothing else.
  MemoryFileSystem files;
  bool touched = false;
  files.onCall = [&](FileCall call, const std::string&) { touched |= call != FileCall::open; };
  RunState state(files);
  require(runOnState(state, arguments) == 2);
  require(!touched);
  require(rowText(state.console.screen, 1) == std::string(kScreenColumns, ' '));
  return 0;
}
