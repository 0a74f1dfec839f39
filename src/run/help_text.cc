// SPDX-License-Identifier: MIT
#include "run/help_text.h"

#include <algorithm>
#include <string>

#include "run/command_line.h"

namespace {

// The help of this host, the options' lines made from the option table; the usage screen
// of a run without words stays as it was.
constexpr std::string_view kBefore =
    R"(Usage: krelnl -Z zone [-R region [-N net]] [-I dir] -O dir [options]
       krelnl --help | --version

Cuts one zone, one region of a zone or one net of a region out of the newest
FidoNet nodelist NODELIST.nnn in the input directory, and writes it under the
same name to the output directory.

An option's value follows its letter in the same word or as the next word:
-Z2 or -Z 2, -O/srv/fido/out or -O /srv/fido/out (a value that begins with -
in the same word: -O-x). Letters may be given in either case; a letter given
again counts once and its last value stands. A word that is no option is
refused. Directories are POSIX paths; a backslash works as a separator too.

)";

constexpr std::string_view kAfter = R"(
Exit status:
  0    extracted                   1    no nodelist in the input directory
  2    invalid selection, or input and output directories the same; or a
       word refused before the run, with a line on the standard error
  3    the selection is not in the list (the previous extract stays)
  8    the input fails its CRC (--check-crc)
  9    a nodediff does not apply (--diffs)
  255  interrupted by Ctrl-C
  NNN  a file operation failed: "Runtime error NNN at 000F:000P." on the
       standard output (F: 1 input, 2 output, 3 comments, 4 log; P: 1 open,
       2 read, 3 write, 4 close)

Every Friday from cron, mailing a word on every failure (krelnl(1) has the
line for archives, the CRC and the log):
  0 6 * * 5 krelnl -Z2 -R25 -I/fido/in -O/fido/out || echo "exit $?"

See krelnl(1) for the whole story.
)";

// An option's line: its spelling in a column of 15, then its text; a continued line
// stands under the text.
void appendOption(std::string& text, const Option& option) {
  constexpr size_t kColumn = 15;
  text += "  ";
  text += option.helpSpelling;
  text.append(kColumn - std::min(kColumn - 1, option.helpSpelling.size()), ' ');
  for (const char c : option.help) {
    text += c;
    if (c == '\n') text.append(2 + kColumn, ' ');
  }
  text += '\n';
}

std::string madeHelpText() {
  std::string text(kBefore);
  for (const Option& option : optionTable()) {
    if (!option.helpGroup.empty()) {
      text += option.helpGroup;
      text += ":\n";
    }
    if (!option.helpSpelling.empty()) appendOption(text, option);
  }
  text += kAfter;
  return text;
}

}  // namespace

std::string_view helpText() {
  static const std::string text = madeHelpText();
  return text;
}
