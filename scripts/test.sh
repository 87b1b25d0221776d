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
#   scripts/test.sh [all|normal|sanitize|thread|fuzz|windows]
# EXTINFO_JOBS sets the build and test parallelism (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ${1:-} == windows ]]; then
  exec scripts/test-windows.sh
fi
scripts/install-deps.sh
# Tests that need something the scripts install (a decimal-comma locale) fail rather than skip.
export EXTINFO_CI=1

what=${1:-all}
jobs=${EXTINFO_JOBS:-$(nproc)}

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

case $what in
  all) job_normal; job_sanitize; job_thread; job_fuzz ;;
  normal | sanitize | thread | fuzz) "job_$what" ;;
  *) echo "unknown job: $what" >&2; exit 2 ;;
esac
