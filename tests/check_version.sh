#!/bin/sh
# SPDX-License-Identifier: MIT
# The version is set once, in CMakeLists.txt; what cannot be generated from it must agree:
# the manual page's title line, the changelog's latest entry and the file names of the
# packages the README shows.
version=${1:?usage: check_version.sh VERSION SHOWN_VERSION SOURCE_DIR}
shown=${2:?usage: check_version.sh VERSION SHOWN_VERSION SOURCE_DIR}
source=${3:?usage: check_version.sh VERSION SHOWN_VERSION SOURCE_DIR}
status=0
title=$(grep -m 1 '^\.TH ' "$source/docs/krelnl.1")
case $title in
  *"\"KrelNl $shown\""*) ;;
  *) echo "docs/krelnl.1 is titled \"$title\", not KrelNl $shown"; status=1 ;;
esac
latest=$(head -n 1 "$source/debian/changelog")
case $latest in
  "krelnl ($version) "*) ;;
  *) echo "debian/changelog begins \"$latest\", not krelnl ($version)"; status=1 ;;
esac
others=$(grep -noE 'krelnl[-_][0-9]+\.[0-9]+\.[0-9]+' "$source/README.md" | grep -vE "[-_]$version\$")
[ -z "$others" ] || { echo "README.md names another version:"; echo "$others"; status=1; }
exit $status
