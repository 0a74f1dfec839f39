#!/bin/sh
# Fails when a file outside src/platform/ includes a header of the host or uses #ifdef.
src=${1:?usage: check_platform_seam.sh SRC_DIR}
hits=$(grep -rnE '#include <(dirent|unistd|termios|signal|fcntl|poll|pty|langinfo)\.h>|#include <sys/|#if(n?def)? ' \
  --include='*.cc' --include='*.h' "$src" | grep -v "^$src/platform/" | grep -v '_test\.cc:')
if [ -n "$hits" ]; then
  echo "host headers outside the platform layer:"
  echo "$hits"
  exit 1
fi
echo "platform seam holds"
