// SPDX-License-Identifier: MIT
#include "run/help_text.h"

#include <algorithm>
#include <string>
#include <vector>

#include "records/run_stop.h"
#include "run/command_line.h"

namespace {

// The text around the options' lines, which are made from the option table, as each host's
// users write paths and schedule runs; the usage screen of a run without words stays as it
// was on both.
struct HelpForm {
  std::string_view before;       // the usage and how the words are written
  std::string_view exitHeading;  // over the exit codes, which every host shares
  std::string_view weekly;       // a weekly run, and where the rest is told
};

constexpr HelpForm kPosixForm = {
    R"(Usage: krelnl -Z zone [-R region [-N net]] [-I dir] -O dir [options]
       krelnl --check [-Z zone [-R region [-N net]]] [-I dir] [options]
       krelnl --help | --version | --check-rules

Cuts one zone, one region of a zone or one net of a region out of the newest
FidoNet nodelist NODELIST.nnn in the input directory, and writes it under the
same name to the output directory.

An option's value follows its letter in the same word or as the next word:
-Z2 or -Z 2, -O/srv/fido/out or -O /srv/fido/out (a value that begins with -
in the same word: -O-x). Letters may be given in either case; a letter given
again counts once and its last value stands. A word that is no option is
refused. Directories are POSIX paths; a backslash works as a separator too.

)",
    R"(
Exit status:
)",
    R"(
Every Friday from cron, mailing a word on every failure (krelnl(1) has the
line for archives, the CRC and the log):
  0 6 * * 5 krelnl -Z2 -R25 -I/fido/in -O/fido/out || echo "exit $?"
and from the week's nodediff, fetched into /fido/in before (krelnl(1) again):
  0 6 * * 5 krelnl -Z2 -I/fido/in -O/fido/out --diffs --archives || echo $?

See krelnl(1) for the whole story.
)",
};

constexpr HelpForm kWindowsForm = {
    R"(Usage: krelnl -Z zone [-R region [-N net]] [-I dir] [-O dir] [options]
       krelnl --check [-Z zone [-R region [-N net]]] [-I dir] [options]
       krelnl --help | --version | --check-rules

Cuts one zone, one region of a zone or one net of a region out of the newest
FidoNet nodelist NODELIST.nnn in the input directory, and writes it under the
same name to the output directory.

An option's value follows its letter in the same word or as the next word:
-Z2 or -Z 2, -IC:\FIDO\IN or -I C:\FIDO\IN (a value that begins with - in the
same word: -O-x). Letters may be given in either case; a letter given again
counts once and its last value stands. A word that is no option is refused.
Directories are Windows paths (C:\FIDO\OUT, ..\OUT, \\server\fido); a slash
works as a separator too, and \ alone is the root of the current drive.

)",
    R"(
Exit status, which a batch file reads as %ERRORLEVEL%:
)",
    R"(
Every Friday at 6:00 from the Task Scheduler, through a batch file that notes
every failure (krelnl.txt has the words for archives, the CRC and the log),
say C:\FIDO\krel.cmd:
  @echo off
  C:\FIDO\krelnl.exe -Z2 -R25 -IC:\FIDO\IN -OC:\FIDO\OUT
  if %ERRORLEVEL% neq 0 echo %DATE% exit %ERRORLEVEL% >> C:\FIDO\failed.txt
(with the week's nodediff fetched into C:\FIDO\IN, add --diffs --archives)
and the task that runs it, made once at a command prompt:
  schtasks /create /tn KrelNl /sc weekly /d FRI /st 06:00 /tr C:\FIDO\krel.cmd

See krelnl.txt for the whole story.
)",
};

constexpr std::string_view kExitCodes =
    R"(  0    extracted                   1    no nodelist in the input directory
  2    invalid selection, or input and output directories the same; or a
       word refused before the run, with a line on the standard error
  3    the selection is not in the list (the previous extract stays)
  6    --check found an error in the list
  7    the list cut is too old (--max-age); the extract is written
  8    the input fails its CRC (--check-crc)
  9    a nodediff does not apply (--diffs)
  255  interrupted by Ctrl-C
)";

// The last exit code's entry, whose lists of the files' roles and of the operations are
// made from their tables: a role or an operation is not split over two lines.
std::string fileFailureEntry() {
  std::vector<std::string> pieces;
  const std::string_view lead =
      R"(a file operation failed: "Runtime error NNN at 000F:000P." on the standard output (F:)";
  for (size_t at = 0; at < lead.size();) {
    const size_t end = std::min(lead.find(' ', at), lead.size());
    pieces.emplace_back(lead.substr(at, end - at));
    at = end + 1;
  }
  for (const FileRoleName& role : kFileRoles) {
    pieces.push_back(std::to_string(static_cast<unsigned>(role.role)) + " " +
                     std::string(role.name) + ",");
  }
  pieces.back().back() = ';';
  pieces.emplace_back("P:");
  for (const FileOperationName& operation : kFileOperations) {
    pieces.push_back(std::to_string(static_cast<unsigned>(operation.operation)) + " " +
                     std::string(operation.name) + ",");
  }
  pieces.back().back() = ')';
  constexpr size_t kWidth = 76;  // as narrow as the other codes' lines
  std::string text = "  NNN  ";
  size_t lineStart = 0;
  bool lineEmpty = true;
  for (const std::string& piece : pieces) {
    if (!lineEmpty && text.size() - lineStart + 1 + piece.size() > kWidth) {
      text += "\n";
      lineStart = text.size();
      text.append(7, ' ');
      lineEmpty = true;
    }
    if (!lineEmpty) text += ' ';
    text += piece;
    lineEmpty = false;
  }
  return text + "\n";
}

// An option's line: its spelling in a column of 15, then its text; a continued line
// stands under the text.
void appendOption(std::string& text, std::string_view spelling, std::string_view help) {
  // The column counts from after the two leading blanks, so the help text starts after 17
  // characters.
  constexpr size_t kColumn = 15;
  text += "  ";
  text += spelling;
  // At least one blank always separates spelling and text: a spelling of 5 characters gets 10
  // blanks, one of 14 gets 1, and one of 20 also gets 1 and pushes its text to the right. Without
  // the min the unsigned subtraction would wrap for long spellings.
  text.append(kColumn - std::min(kColumn - 1, spelling.size()), ' ');
  for (const char c : help) {
    text += c;
    // Indents by the same 17 characters, so the table's help texts hold bare line ends. A text
    // that closed with one would leave a line of blanks.
    if (c == '\n') text.append(2 + kColumn, ' ');
  }
  text += '\n';
}

}  // namespace

std::string helpTextFor(host::HostConventions conventions) {
  const bool windows = conventions == host::HostConventions::windows;
  const HelpForm& form = windows ? kWindowsForm : kPosixForm;
  std::string text(form.before);
  for (const Option& option : optionTable()) {
    if (!option.helpGroup.empty()) {
      text += option.helpGroup;
      text += ":\n";
    }
    if (option.helpSpelling.empty()) continue;
    appendOption(text, option.helpSpelling,
                 windows && !option.windowsHelp.empty() ? option.windowsHelp : option.help);
  }
  text += form.exitHeading;
  text += kExitCodes;
  text += fileFailureEntry();
  text += form.weekly;
  return text;
}

// The text is built on the first call and kept in a static, so the returned view stays valid for
// later callers.
std::string_view helpText() {
  static const std::string text = helpTextFor(host::hostConventions());
  return text;
}
