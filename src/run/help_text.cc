// SPDX-License-Identifier: MIT
#include "run/help_text.h"

namespace {

// The help of this host; the usage screen of a run without words stays as it was.
constexpr std::string_view kHelpText = R"(
Usage: krelnl -Zzone [-Rregion [-Nnet]] [-Idir] [-Odir] [options]
       krelnl --help | --version

Cuts one zone, one region of a zone or one net of a region out of the newest
FidoNet nodelist NODELIST.nnn in the input directory, and writes it under the
same name to the output directory.

An option's value follows its letter in the same word: -Z2 -I/srv/fido/in,
not -Z 2. Letters may be given in either case. Directories are POSIX paths; a
backslash works as a separator too. Without -I or -O the directory is /.

Selection:
  -Zzone         the zone to extract
  -Rregion       the region of that zone (needs -Z)
  -Nnet          the net of that region (needs -Z and -R)
Files:
  -Idir          the directory of the input nodelists
  -Odir          the directory of the output nodelist (not the input one)
  -C[dir]        write the extract's comments to Nodelist.Cmt in dir (default:
                 the current directory)
  -L[dir]        append a record of the run to Krel.Log in dir (default: the
                 current directory), for runs from cron
Output:
  -H, -D, -P     leave out the nodes flagged Hold, Down, Pvt
  -1             leave the header line out (for MakeNl)
  +Z, +R         leave out the zone's or region's own lines
  --crc          put the extract's own CRC-16 into its header's CRC field
  --check-crc    refuse an input whose body does not match its header's CRC
                 (exit status 8); the previous extract stays
  --archives     also read NODELIST.Znn (ZIP) and NODELIST.Lnn (LZH) archives
Screen:
  -S             show the statistics      -U   show the progress

Exit status:
  0    extracted                   1    no nodelist in the input directory
  2    invalid selection, or input and output directories the same
  3    the selection is not in the list (the previous extract stays)
  8    the input fails its CRC (--check-crc)
  255  interrupted by Ctrl-C
  NNN  a file operation failed: "Runtime error NNN at 000F:000P." on the
       standard output (F: 1 input, 2 output, 3 comments, 4 log; P: 1 open,
       2 read, 3 write, 4 close)

Example, every Friday from cron:
  0 6 * * 5  krelnl -Z2 -R25 -I/srv/fido/in -O/srv/fido/out -L/var/log/fido \
             --archives --check-crc --crc

See krelnl(1) for the whole story.
)";

}  // namespace

std::string_view helpText() { return kHelpText.substr(1); }
