#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's sample screen is the golden screen of the sample job, row for row: the
# fenced block after the README's mention of the golden, its rows without trailing blanks
# (as the golden stores them), against the golden's rows above its cursor line.
set -euo pipefail
readme=${1:?usage: check_readme_sample.sh README GOLDEN}
golden=${2:?usage: check_readme_sample.sh README GOLDEN}
name=$(basename "$golden")
block() {
  awk -v name="$name" 'index($0, name) {seen = 1}
    seen && /^```/ {if (inside) exit; inside = 1; next}
    inside' "$readme" | sed 's/ *$//'
}
[ -n "$(block)" ] || { echo "$readme has no fenced block after a mention of $name"; exit 1; }
diff -u --label "$golden" --label "$readme" <(sed '/^cursor /,$d' "$golden") <(block)
