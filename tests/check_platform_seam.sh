#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails when a file outside src/platform/ includes a header of the host (POSIX's or Windows')
# or uses #if (#ifdef _WIN32 among them: each host has its own platform files), when
# a product file below run/ includes run/, or when records/ includes more than platform/.
src=${1:?usage: check_platform_seam.sh SRC_DIR}
status=0
hits=$(grep -rnE '#include <(dirent|unistd|termios|signal|fcntl|poll|pty|langinfo|windows|psapi)\.h>|#include <sys/|#if(n?def)? ' \
  --include='*.cc' --include='*.h' "$src" | grep -v "^$src/platform/" | grep -v '_test\.cc:')
if [ -n "$hits" ]; then
  echo "host headers or #if outside the platform layer:"
  echo "$hits"
  status=1
fi
# run/ is the top: the layers below it take what they use as parameters.
hits=$(grep -rnE '#include "run/' --include='*.cc' --include='*.h' \
  "$src/extract" "$src/discover" "$src/console" "$src/platform" "$src/records" | grep -v '_test\.cc:')
if [ -n "$hits" ]; then
  echo "includes of run/ below it:"
  echo "$hits"
  status=1
fi
hits=$(grep -rnE '#include "' --include='*.cc' --include='*.h' "$src/records" "$src/platform" |
  grep -vE '#include "(records|platform)/' | grep -v '_test\.cc:')
hits=$hits$(grep -rnE '#include "records/' --include='*.cc' --include='*.h' "$src/platform")
if [ -n "$hits" ]; then
  echo "records/ includes only platform/, and platform/ nothing above it:"
  echo "$hits"
  status=1
fi
[ "$status" -eq 0 ] && echo "the layers hold: platform seam, no include of run/ below it"
exit "$status"
