#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails when the layers do not point one way. The layers are the lines of cmake/layers.txt,
# bottom up; a folder of src/ includes its own headers and those of the layers below it.
# - in the sources: no include of a folder beside or above, no ".." in an include; only
#   host/ (the operating system) and kernels/ (the processor) include a header of the host
#   or use #if, each host with its own files; the screen's coordinates (a cursor placed)
#   live in console/ alone, where its layout is; the in-memory file system is no part of
#   the product (it lives with the tests);
# - in the compiler's own dependency output of every object of the product (the .d files
#   of a Makefile build, or ninja's record of them), whatever way the header was reached;
# - README.md's and CONTRIBUTING.md's lists of the layers are the table's.
usage="usage: check_platform_seam.sh SRC_DIR LAYERS_FILE BUILD_DIR README CONTRIBUTING"
src=${1:?$usage}
table=${2:?$usage}
build=${3:?$usage}
readme=${4:?$usage}
contributing=${5:?$usage}
status=0
product() { grep -v '_test\.cc:'; }
fail() {
  echo "$1"
  echo "$2"
  status=1
}
# The table's layers, bottom up, one a line, its folders blank-separated.
layers=$(grep -E '^[a-z]' "$table")
# The folders that FOLDER may include, one a line: its own and those of the layers below.
allowed() {
  echo "$layers" | awk -v folder="$1" '{
    for (i = 1; i <= NF; i++) if ($i == folder) { print folder; exit }
    for (i = 1; i <= NF; i++) print $i
  }'
}
folders=$(echo "$layers" | tr ' ' '\n')
include='#[[:space:]]*include[[:space:]]*'

hits=$(grep -rnE "${include}<(dirent|unistd|termios|signal|fcntl|poll|pty|langinfo|windows|psapi|immintrin|arm_neon|cpuid)\.h>|${include}<sys/|#[[:space:]]*if(n?def)?[[:space:]]" \
  --include='*.cc' --include='*.h' "$src" | grep -vE "^$src/(host|kernels)/" | product)
[ -z "$hits" ] || fail "host headers or #if outside host/ and kernels/:" "$hits"
hits=$(grep -rnE "${include}[\"<][^\">]*\.\." --include='*.cc' --include='*.h' "$src")
[ -z "$hits" ] || fail "includes are root-relative, without \"..\":" "$hits"
for folder in $folders; do
  [ -d "$src/$folder" ] || fail "cmake/layers.txt names a folder that src/ lacks:" "$folder"
  pattern=$(allowed "$folder" | paste -sd'|')
  hits=$(grep -rnE "${include}\"[a-z_]+/" --include='*.cc' --include='*.h' "$src/$folder" |
    grep -vE "${include}\"($pattern)/" | product)
  [ -z "$hits" ] || fail "$folder/ includes only $(echo "$pattern" | sed 's/|/, /g'):" "$hits"
done
hits=$(grep -rnE '\b(moveCursor|placeCursor|cellIndex)\(' --include='*.cc' --include='*.h' "$src" |
  grep -vE "^$src/console/" | product)
[ -z "$hits" ] || fail "the screen's coordinates outside console/:" "$hits"
hits=$(grep -rnE "${include}\"(.*/)?memory_file_system" --include='*.cc' --include='*.h' "$src" | product)
[ -z "$hits" ] || fail "the files in memory are the tests' own:" "$hits"

# The compiler's record of what each object of the product read: lines of "OBJECT DEPENDENCY",
# the object's folder of src/ in front, the dependency as a real path.
if [ -f "$build/build.ninja" ]; then
  records=$(ninja -C "$build" -t deps 2>/dev/null | awk -v build="$build" '
    /^[^ ]/ { object = $1; sub(/:$/, "", object); next }
    /^    / { path = $1; if (path !~ /^\//) path = build "/" path; print object, path }')
else
  records=$(find "$build/CMakeFiles" \( -name '*.o.d' -o -name '*.obj.d' \) -print 2>/dev/null | sort | while read -r d; do
    awk -v object="$d" '{
      for (i = 1; i <= NF; i++) if ($i != "\\" && $i !~ /:$/) print object, $i
    }' "$d"
  done)
fi
# Only the objects of the product: those of krelnl_FOLDER (or krelnl_FOLDER_PART, such as the
# archive readers' module) from src/FOLDER/, and main().
records=$(echo "$records" | awk '{
  if (!match($1, /(^|\/)CMakeFiles\/krelnl(_[a-z_]+)?\.dir\/src\/[a-z]+\//)) next
  part = substr($1, RSTART, RLENGTH); sub(/^\//, "", part)
  split(part, piece, "/"); target = piece[2]; sub(/\.dir$/, "", target)
  if (target == "krelnl" || target == "krelnl_" piece[4] ||
      index(target, "krelnl_" piece[4] "_") == 1) print piece[4], $2
}')
if [ -z "$records" ]; then
  fail "no dependency output of the product's objects under $build:" "(build it first)"
else
  real_src=$(cd "$src" && pwd -P)
  # Each dependency's real path (through the links of layers/ and any ".."), once each.
  paths=$(echo "$records" | awk '{ print $2 }' | sort -u)
  reals=$(echo "$paths" | xargs realpath -m --)
  crossing=$(echo "$records" | awk -v src="$real_src/" -v table="$(echo "$layers" | paste -sd';')" \
    -v paths="$paths" -v reals="$reals" '
    BEGIN {
      n = split(paths, given, "\n")
      split(reals, resolved, "\n")
      for (i = 1; i <= n; i++) real[given[i]] = resolved[i]
      count = split(table, layer, ";")
      for (l = 1; l <= count; l++) {
        m = split(layer[l], names, " ")
        for (j = 1; j <= m; j++) level[names[j]] = l
      }
    }
    {
      path = real[$2]
      if (index(path, src) != 1) next
      folder = substr(path, length(src) + 1); sub(/\/.*/, "", folder)
      if (folder == $1) next
      if (!(folder in level) || level[folder] >= level[$1]) print $1 "/ reads " path
    }' | sort -u)
  [ -z "$crossing" ] || fail "the compiler read headers of folders that are not below:" "$crossing"
fi

# The layers as a document lists them, top down, one a line: the folders named in
# backquotes in TEXT after its colon, a new layer after each "then".
layers_in() {
  echo "${1#*:}" | sed 's/\bthen\b/\n/g' | while read -r part; do
    echo "$part" | grep -oE '`[a-z]+/`' | tr -d '`/' | paste -sd' '
  done | grep .
}
expected=$(echo "$layers" | tac)
sentence=$(tr '\n' ' ' < "$contributing" | grep -oE 'Layers point one way:[^.]*\.')
[ "$(layers_in "$sentence")" = "$expected" ] ||
  fail "CONTRIBUTING.md's layers are not those of cmake/layers.txt:" "$sentence"
section=$(sed -n '/^## Repository contents/,/^## /p' "$readme")
sentence=$(echo "$section" | tr '\n' ' ' | grep -oE 'The folders of `src/` in layers[^.]*\.')
[ "$(layers_in "$sentence")" = "$expected" ] ||
  fail "README.md's layers are not those of cmake/layers.txt:" "$sentence"
listed=$(echo "$section" | grep -oE '^- `src/[a-z]+/`' | sed 's/^- `src\///; s/\/`$//' | paste -sd' ')
[ "$listed" = "$(echo "$expected" | paste -sd' ')" ] ||
  fail "README.md's folders of src/ are not listed in the layers' order, top down:" "$listed"

[ "$status" -eq 0 ] && echo "the layers hold, in the sources, in what the compiler read and in the documents: $(echo "$expected" | paste -sd'>' | sed 's/>/ > /g'); the host seam; the screen in console/"
exit "$status"
