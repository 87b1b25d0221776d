#!/usr/bin/env bash
# Builds the product (installing the packages that are missing) and runs its demo: the sample
# installation is laid out with a copy of the module under build/demo/demo-installation, the
# module and the sample components are registered into a registry file there, and extinfo shows
# what the module answers. Arguments go to the demo (a folder of its own instead).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DEXTINFO_BUILD_TESTS=OFF >/dev/null
cmake --build build/demo -j "$(nproc)" >/dev/null
exec build/demo/tools/extinfo-demo "$@"
