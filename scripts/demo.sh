#!/usr/bin/env bash
# Builds the product (installing the packages that are missing) and runs its demo: the sample
# installation is laid out with a copy of the module under build/demo/demo-installation, the
# module and the sample components are registered into a registry file there, and extinfo shows
# what the module answers. Arguments go to the demo (a folder of its own instead, or --help).
# EXTINFO_JOBS sets the build's parallelism (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/demo
if [[ ${1-} == -h || ${1-} == --help ]]; then
  cat <<TEXT
Usage: scripts/demo.sh [FOLDER]

Installs the packages that are missing, builds the product in $dir and runs its demo,
$dir/tools/extinfo-demo [FOLDER] (its own help: $dir/tools/extinfo-demo --help).
The demo lays the sample installation out with a copy of the module in FOLDER (default:
$dir/demo-installation), registers the module and the sample components into FOLDER/registry.db
and shows what the module answers. EXTINFO_JOBS sets the build's parallelism.
TEXT
  exit 0
fi
scripts/install-deps.sh
# The configuration's report is kept in a log and shown only when it fails; the build shows its
# progress and every compiler message.
echo "demo: configuring $dir"
mkdir -p "$dir"
if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DEXTINFO_BUILD_TESTS=OFF >"$dir/configure.log" 2>&1; then
  cat "$dir/configure.log" >&2
  echo "demo: configuring $dir failed (log: $dir/configure.log)" >&2
  exit 1
fi
echo "demo: building $dir"
if ! cmake --build "$dir" -j "${EXTINFO_JOBS:-$(nproc)}"; then
  echo "demo: building $dir failed; the compiler's messages are above" >&2
  exit 1
fi
echo "demo: built; running $dir/tools/extinfo-demo"
echo
exec "$dir/tools/extinfo-demo" "$@"
