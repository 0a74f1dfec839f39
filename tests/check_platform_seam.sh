#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails when the layers do not point one way:
# - only host/ (the operating system) and kernels/ (the processor) include a header of the
#   host or use #if; each host has its own files;
# - nothing below run/ includes run/, and nothing below run/ but run/ includes diffs/;
# - records/, host/, kernels/ and archives/ include nothing above them: host/ and kernels/
#   nothing but themselves, archives/ only host/, records/ only host/; files/ (the run's
#   files and pending files) only records/, archives/, host/ and kernels/; diffs/ only the
#   layers below run/;
# - extract/, discover/ and console/ stand side by side: none includes another, and the
#   screen's coordinates (a cursor placed) live in console/ alone, where its layout is;
#   the run joins them;
# - the in-memory file system is no part of the product (it lives with the tests).
src=${1:?usage: check_platform_seam.sh SRC_DIR}
status=0
product() { grep -v '_test\.cc:'; }
fail() {
  echo "$1"
  echo "$2"
  status=1
}
hits=$(grep -rnE '#include <(dirent|unistd|termios|signal|fcntl|poll|pty|langinfo|windows|psapi|immintrin|arm_neon|cpuid)\.h>|#include <sys/|#if(n?def)? ' \
  --include='*.cc' --include='*.h' "$src" | grep -vE "^$src/(host|kernels)/" | product)
[ -z "$hits" ] || fail "host headers or #if outside host/ and kernels/:" "$hits"
hits=$(grep -rnE '#include "run/' --include='*.cc' --include='*.h' \
  "$src/extract" "$src/discover" "$src/console" "$src/records" "$src/host" "$src/kernels" "$src/archives" | product)
[ -z "$hits" ] || fail "includes of run/ below it:" "$hits"
hits=$(grep -rnE '#include "diffs/' --include='*.cc' --include='*.h' \
  "$src/extract" "$src/discover" "$src/console" "$src/records" "$src/host" "$src/kernels" "$src/archives" | product)
[ -z "$hits" ] || fail "includes of diffs/ below run/:" "$hits"
only() {  # only FOLDER ALLOWED-REGEX
  grep -rnE '#include "' --include='*.cc' --include='*.h' "$src/$1" | grep -vE "#include \"($2)/" | product
}
for rule in "host:host" "kernels:kernels" "archives:archives|host" "records:records|host" \
    "files:files|records|archives|host|kernels" "diffs:diffs|files|extract|discover|records|host"; do
  hits=$(only "${rule%%:*}" "${rule#*:}")
  [ -z "$hits" ] || fail "${rule%%:*}/ includes only ${rule#*:}:" "$hits"
done
for folder in extract discover console; do
  others=$(echo "extract discover console" | tr ' ' '\n' | grep -vx "$folder" | paste -sd'|')
  hits=$(grep -rnE "#include \"($others)/" --include='*.cc' --include='*.h' "$src/$folder" | product)
  [ -z "$hits" ] || fail "$folder/ includes none of $others:" "$hits"
done
hits=$(grep -rnE '\b(moveCursor|placeCursor|cellIndex)\(' --include='*.cc' --include='*.h' "$src" |
  grep -vE "^$src/console/" | product)
[ -z "$hits" ] || fail "the screen's coordinates outside console/:" "$hits"
hits=$(grep -rnE '#include "(.*/)?memory_file_system' --include='*.cc' --include='*.h' "$src" | product)
[ -z "$hits" ] || fail "the files in memory are the tests' own:" "$hits"
[ "$status" -eq 0 ] && echo "the layers hold: host seam, kernels, archives, diffs, extract/discover/console apart, the screen in console/, no include of run/ below it"
exit "$status"
