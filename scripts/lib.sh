# SPDX-License-Identifier: MIT
# What the scripts share (test, sample, fuzz, cross-archive, check-reproducible); each
# sources it from the top of the tree (`. scripts/lib.sh`).

# The steps' logs; a script may name its own folder before it sources this file.
logs=${logs:-build/logs}
mkdir -p "$logs"
# Parallel jobs of the builds and tests; KRELNL_JOBS=8 shares a busy machine.
jobs=${KRELNL_JOBS:-$(nproc)}

# Runs a step quietly, its output going to $logs/NAME.log; on failure shows the end of
# that log and stops. The step's seconds are left in LAST_SECONDS.
quietly() {
  local name=$1 log="$logs/$1.log" started=$SECONDS
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$name: FAILED after $((SECONDS - started)) s (the whole output is in $log)" >&2
    exit 1
  fi
  LAST_SECONDS=$((SECONDS - started))
}

# The count of passed tests in a runner's own closing line, in the log of a step: ctest's
# "100% tests passed, 0 tests failed out of N", or GoogleTest's "[  PASSED  ] N tests.".
# Prints that line, and sets PASSED to the tests that passed (0 when the log has neither)
# and SKIPPED to the names of those that were skipped, one a line: ctest counts them among
# its N, GoogleTest apart.
closing_line() {
  local line log="$logs/$1.log"
  line=$(grep -aE '^100% tests passed, 0 tests failed out of [0-9]+$|^\[  PASSED  \] [0-9]+ tests?\.$' \
    "$log" | tail -n 1 || true)
  [ -n "$line" ] && echo "$line"
  PASSED=$(grep -oE '[0-9]+' <<< "${line#100% }" | tail -n 1 || true)
  PASSED=${PASSED:-0}
  SKIPPED=$( (grep -aE '^\s+[0-9]+ - .* \(Skipped\)$' "$log" | sed -E 's/^\s+[0-9]+ - (.*) \(Skipped\)$/\1/'
    grep -aE '^\[  SKIPPED \] [A-Za-z0-9_/.]+$' "$log" | sed 's/^\[  SKIPPED \] //') | sort -u || true)
  if [[ $line == 100%* && -n $SKIPPED ]]; then
    PASSED=$((PASSED - $(wc -l <<< "$SKIPPED")))
  fi
}

# The count of names in a list of one a line (SKIPPED).
count_lines() {
  [ -z "$1" ] && echo 0 || wc -l <<< "$1"
}
