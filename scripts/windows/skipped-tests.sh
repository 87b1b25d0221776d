#!/usr/bin/env bash
# Lists the test cases of the last ctest run in <build> that skipped themselves, with the reason
# each gave (a case skips where Wine lacks what it tests). ctest keeps every binary's output in
# Testing/Temporary/LastTest.log; a passing binary's output is not shown otherwise.
set -euo pipefail
log=${1:?usage: skipped-tests.sh <build folder>}/Testing/Temporary/LastTest.log
[[ -f $log ]] || exit 0
# GoogleTest writes "<file>:<line>: Skipped", the reason's lines, then "[  SKIPPED ] <case> (<time>)".
awk '
  /: Skipped\r?$/ { collecting = 1; reason = ""; next }
  collecting && /^\[  SKIPPED \] / {
    name = $0; sub(/^\[  SKIPPED \] /, "", name); sub(/ \([0-9]+ ms\)\r?$/, "", name)
    printf "  %s: %s\n", name, reason; count++; collecting = 0; next
  }
  collecting { line = $0; sub(/\r$/, "", line); reason = reason (reason == "" ? "" : " ") line }
  END { if (count > 0) printf "windows: %d test cases skipped themselves (listed above)\n", count }
' "$log"
