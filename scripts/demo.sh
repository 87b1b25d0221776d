#!/usr/bin/env bash
# Builds the product and runs its demo: the extinfo client registers the module into a
# registry store of its own and asks the manager about every extension.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DEXTINFO_BUILD_TESTS=OFF
cmake --build build/demo -j "$(nproc)"
exec build/demo/tools/extinfo demo "$@"
