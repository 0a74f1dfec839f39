# SPDX-License-Identifier: MIT
# What scripts/test, scripts/sample and scripts/fuzz share; each sources it from the top of
# the tree (`. scripts/lib.sh`).

logs=build/logs
mkdir -p "$logs"
# Parallel jobs of the builds and tests; KRELNL_JOBS=8 shares a busy machine.
jobs=${KRELNL_JOBS:-$(nproc)}

# Runs a step quietly, its output going to build/logs/NAME.log; on failure shows the end of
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
# Prints that line, and sets PASSED to N (0 when the log has neither).
closing_line() {
  local line
  line=$(grep -aE '^100% tests passed, 0 tests failed out of [0-9]+$|^\[  PASSED  \] [0-9]+ tests?\.$' \
    "$logs/$1.log" | tail -n 1 || true)
  [ -n "$line" ] && echo "$line"
  PASSED=$(grep -oE '[0-9]+' <<< "${line#100% }" | tail -n 1 || true)
  PASSED=${PASSED:-0}
}

# Git keeps no time stamps, and the sample lists straddle the turn of a year: the year of
# each file's time stamp decides which one is the newest.
stamp_samples() {
  touch -d 2025-12-18T12:00 samples/nodelists/NODELIST.352
  touch -d 2025-12-25T12:00 samples/nodelists/NODELIST.359
  touch -d 2026-01-01T12:00 samples/nodelists/NODELIST.001
}
