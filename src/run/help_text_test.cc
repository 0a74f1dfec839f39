// SPDX-License-Identifier: MIT
#include "run/help_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "process_runner.h"
#include "run/command_line.h"

namespace {

using host::HostConventions;

TEST(HelpText, EachHostsHelpIsItsGoldenFileMadeFromTheOptionTable) {
  const std::pair<HostConventions, const char*> forms[] = {
      {HostConventions::posix, GOLDEN_DIR "/help.txt"},
      {HostConventions::windows, GOLDEN_DIR "/help_windows.txt"},
  };
  for (const auto& [conventions, golden] : forms) {
    const std::string text = helpTextFor(conventions);
    // Windows' golden text is what krelnl.exe writes: each line ended with CR LF there.
    // KRELNL_UPDATE_HELP=1 writes the golden files anew (then read their diff).
    if (std::getenv("KRELNL_UPDATE_HELP") != nullptr) {
      std::string lines = text;
      if (conventions == HostConventions::windows) {
        for (size_t at = lines.find('\n'); at != std::string::npos; at = lines.find('\n', at + 2))
          lines.insert(at, 1, '\r');
      }
      writeFile(golden, lines);
    }
    std::string written = readFile(golden);
    if (conventions == HostConventions::windows) {
      for (size_t at = written.find('\n'); at != std::string::npos; at = written.find('\n', at)) {
        EXPECT_EQ(written[at - 1], '\r') << golden << " at byte " << at;
        written.erase(at - 1, 1);
      }
    }
    EXPECT_EQ(text, written) << golden;
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start);
      EXPECT_LE(end - start, 79u) << golden << ": " << text.substr(start, end - start);
      start = end + 1;
    }
    for (const Option& option : optionTable()) {
      EXPECT_NE(text.find(option.word), std::string::npos) << golden << ": " << option.word;
    }
  }
  EXPECT_EQ(helpText(), helpTextFor(host::hostConventions()));
}

TEST(HelpText, WindowsHelpSpeaksOfWindowsAlone) {
  const std::string text = helpTextFor(HostConventions::windows);
  for (const std::string_view posix :
       {"/srv", "/fido", "cron", "POSIX", "krelnl(1)", "(default: /)", "must be given", "$?"}) {
    EXPECT_EQ(text.find(posix), std::string::npos) << posix;
  }
  for (const std::string_view windows : {"-IC:\\FIDO\\IN", "[-O dir]", "(default: \\, the root",
                                         "%ERRORLEVEL%", "schtasks /create", "krelnl.txt"}) {
    EXPECT_NE(text.find(windows), std::string::npos) << windows;
  }
}

}  // namespace
