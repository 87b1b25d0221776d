#!/usr/bin/env bash
# Builds and runs every test twice: in the normal Release build and in a Debug build with
# AddressSanitizer and UndefinedBehaviorSanitizer; then compiles the benchmarks and fuzz
# targets with clang so that they do not rot.
#   scripts/test.sh            all three
#   scripts/test.sh normal     only the normal build and its tests
#   scripts/test.sh sanitize   only the sanitizer build and its tests
#   scripts/test.sh windows    only the 32-bit Windows build, its tests run under Wine
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ${1:-} == windows ]]; then
  exec scripts/test-windows.sh
fi
scripts/install-deps.sh
# Tests that need something the scripts install (a decimal-comma locale) fail rather than skip.
export EXTINFO_CI=1

what=${1:-all}
jobs=$(nproc)

run_suite() {  # <build folder> <cmake options...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DEXTINFO_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
  run_binaries_directly "$dir"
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

if [[ $what == all || $what == normal ]]; then
  run_suite build/test-release -DCMAKE_BUILD_TYPE=Release
fi

if [[ $what == all || $what == sanitize ]]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  run_suite build/test-sanitize -DCMAKE_BUILD_TYPE=Debug -DEXTINFO_SANITIZE=ON
fi

if [[ $what == all ]]; then
  cmake -S . -B build/bench-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DEXTINFO_BUILD_TESTS=OFF -DEXTINFO_BUILD_BENCHMARKS=ON -DEXTINFO_BUILD_FUZZERS=ON
  cmake --build build/bench-fuzz -j "$jobs"
  echo "benchmarks and fuzz targets compile"
fi
