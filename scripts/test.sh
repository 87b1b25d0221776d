#!/usr/bin/env bash
# Builds and runs the tests; each job is one function with its own build folder:
#   normal    the Release build, as installed, and every test (under ctest, then each binary
#             directly as one process with its cases shuffled)
#   sanitize  a Debug build with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer,
#             with the planned faults of the test-only fault-injection option, and every test
#             (both ways, as in the normal job)
#   thread    a Debug build with ThreadSanitizer and the concurrency tests (label "concurrency")
#   fuzz      the clang build of the benchmarks and fuzz targets; each target runs about
#             EXTINFO_FUZZ_SECONDS (30) seconds on a copy of its seed corpus
#   windows   the 32-bit Windows build (mingw-w64), its tests run under Wine (scripts/test-windows.sh);
#             not part of "all"
#   windows-x64  the 64-bit Windows build, its tests under 64-bit Wine, and both modules side by
#             side in the 64-bit prefix (scripts/test-windows.sh x64); not part of "all"
#   scripts/test.sh [all|normal|sanitize|thread|fuzz|windows|windows-x64]
# EXTINFO_JOBS sets the build and test parallelism (default: all processors).
# Each job starts with a heading; its whole output is also kept in build/test-logs/<job>.log.
# At the end one line per job gives the tests that passed, failed and were skipped (as ctest
# counts them; the fuzz job counts its targets) and the job's time, then the total.
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-all}
case $what in
  all | normal | sanitize | thread | fuzz | windows | windows-x64) ;;
  *) echo "unknown job: $what (jobs: all normal sanitize thread fuzz windows windows-x64)" >&2; exit 2 ;;
esac
jobs=${EXTINFO_JOBS:-$(nproc)}
export EXTINFO_JOBS=$jobs
if [[ $what != windows* ]]; then
  scripts/install-deps.sh
fi
# Tests that need something the scripts install (a decimal-comma locale) fail rather than skip.
export EXTINFO_CI=1

build() {  # <build folder> <cmake options...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DEXTINFO_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
}

# ctest starts one process per case; here every test binary also runs once as one process with
# its cases shuffled (several binaries at a time), so that a case relying on what another case
# left behind fails in CI. The log of a failing binary names the shuffle's seed.
run_binaries_directly() {  # <build folder>
  local direct='log="$1.direct.log"
    "$1" --gtest_shuffle --gtest_brief=1 >"$log" 2>&1 && exit 0
    echo "FAILED when run directly: $1"; cat "$log"; exit 1'
  if ! xargs -d '\n' -P "$jobs" -n 1 bash -c "$direct" direct <"$1/test-binaries.txt"; then
    return 1
  fi
  echo "every test binary passes run directly with its cases shuffled"
}

run_suite() {  # <build folder> [ctest options...]
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "$@"
}

job_normal() {
  build build/test-release -DCMAKE_BUILD_TYPE=Release
  run_suite build/test-release
  run_binaries_directly build/test-release
}

job_sanitize() {
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  build build/test-sanitize -DCMAKE_BUILD_TYPE=Debug -DEXTINFO_SANITIZE=ON -DEXTINFO_FAULT_INJECTION=ON
  run_suite build/test-sanitize
  run_binaries_directly build/test-sanitize
}

job_thread() {
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
  build build/test-thread -DCMAKE_BUILD_TYPE=Debug -DEXTINFO_SANITIZE_THREAD=ON
  run_suite build/test-thread -L concurrency
}

job_fuzz() {
  local dir=build/bench-fuzz seconds=${EXTINFO_FUZZ_SECONDS:-30}
  build "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DEXTINFO_BUILD_TESTS=OFF -DEXTINFO_BUILD_BENCHMARKS=ON -DEXTINFO_BUILD_FUZZERS=ON
  echo "benchmarks and fuzz targets compile"
  local work=$dir/fuzz-runs target corpus binary
  rm -rf "$work"
  while read -r target corpus; do
    binary=$(find "$dir/fuzz" -type f -name "$target" -perm -u+x | head -n 1)
    mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
    cp -r "$corpus"/. "$work/$target/corpus/"
    # A finding fails the job; its input is left in the artifacts folder.
    if ! "$binary" -max_total_time="$seconds" -timeout=10 -max_len=8192 -print_final_stats=1 \
        -artifact_prefix="$work/$target/artifacts/" "$work/$target/corpus" >"$work/$target/log.txt" 2>&1; then
      tail -n 60 "$work/$target/log.txt"
      echo "fuzz target $target failed: $(ls "$work/$target/artifacts")"
      return 1
    fi
    echo "fuzz target $target: $(grep -o 'number_of_executed_units: [0-9]*' "$work/$target/log.txt" | grep -o '[0-9]*') runs in ${seconds} s"
  done <"$dir/fuzz-targets.txt"
}

job_windows() {
  scripts/test-windows.sh i686
}

job_windows-x64() {
  scripts/test-windows.sh x64
}

declare -A about=(
  [normal]="the Release build and every test"
  [sanitize]="AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, every test"
  [thread]="ThreadSanitizer, the concurrency tests"
  [fuzz]="the clang build of the benchmarks and fuzz targets, each target run"
  [windows]="the 32-bit Windows build, its tests under Wine"
  [windows-x64]="the 64-bit Windows build, its tests under 64-bit Wine, both modules side by side"
)

# The counts of a job's log: ctest's closing lines ("N% tests passed, F tests failed out of T",
# then the tests that did not run), summed over the job's ctest runs; the fuzz job's targets.
count_log() {  # <log> -> "passed failed skipped"
  awk '
    /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/ { failed += $4; ctest_passed += $NF - $4; next }
    /^The following tests did not run:/ { notrun = 1; next }
    notrun && /^[ \t]+[0-9]+ - .*\((Skipped|Disabled|Not Run)\)/ { skipped++; ctest_passed--; next }
    { notrun = 0 }
    /^fuzz target [^ ]+: [0-9]+ runs in / { passed++ }
    /^fuzz target [^ ]+ failed:/ { failed++ }
    END { print passed + ctest_passed, failed + 0, skipped + 0 }
  ' "$1"
}

duration() {  # <seconds>
  printf '%d min %02d s' $(($1 / 60)) $(($1 % 60))
}

summary=() all_passed=0 all_failed=0 all_skipped=0 status=0
run_job() {  # <job>
  local job=$1 start=$SECONDS log=build/test-logs/$1.log result passed failed skipped
  mkdir -p build/test-logs
  printf '\n==== %s: %s ====\n\n' "$job" "${about[$job]}"
  set +e
  (set -e; "job_$job") 2>&1 | tee "$log"
  result=${PIPESTATUS[0]}
  set -e
  read -r passed failed skipped < <(count_log "$log")
  local word=ok
  ((result == 0)) || { word="FAILED (exit status $result; log: $log)"; status=1; }
  summary+=("$(printf '  %-9s %5d passed, %d failed, %d skipped, in %s: %s' "$job" "$passed" "$failed" "$skipped" \
    "$(duration $((SECONDS - start)))" "$word")")
  all_passed=$((all_passed + passed)) all_failed=$((all_failed + failed)) all_skipped=$((all_skipped + skipped))
}

started=$SECONDS
if [[ $what == all ]]; then
  for job in normal sanitize thread fuzz; do run_job "$job"; done
else
  run_job "$what"
fi
printf '\n==== summary ====\n\n'
printf '%s\n' "${summary[@]}"
echo "total time: $(duration $((SECONDS - started)))"
echo "total: $all_passed passed, $all_failed failed, $all_skipped skipped"
exit $status
