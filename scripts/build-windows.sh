#!/usr/bin/env bash
# Builds the 32-bit Windows distribution with Debian's mingw-w64 (installing the packages that
# are missing): configure, build, install into build/windows/dist/, and the archive
# build/windows/ExtensionInfo-<version>-win32.zip of the same files (cpack). What it holds is
# listed in its README.txt (module/windows/README.txt): ExtensionInfo.dll (stripped; its debug
# information stays in build/windows/module/ExtensionInfo.dll.debug), extinfo.exe, the sample
# components and installation, the client header and identifiers made by widl with the IDL and
# the type library, and the sample client's source.
#
# The build folder is the one scripts/test.sh windows uses; only what the distribution holds is
# built.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows
dir=build/windows
cmake -S . -B "$dir" -G Ninja -DEXTINFO_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake >/dev/null
cmake --build "$dir" -j "${EXTINFO_BUILD_JOBS:-$(nproc)}" \
  --target Module extinfo sample_extension_helpers sample_generic_plus_drivers extinfo_client_header
rm -rf "$dir/dist"
cmake --install "$dir" --prefix "$dir/dist" >/dev/null
(cd "$dir" && cpack -G ZIP >/dev/null)
echo "build-windows: $dir/dist and $(ls "$dir"/ExtensionInfo-*-win32.zip)"
ls -l "$dir/dist"
