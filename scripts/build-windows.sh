#!/usr/bin/env bash
# Builds a Windows distribution with Debian's mingw-w64 (installing the packages that are
# missing): configure, build, install into build/windows/dist/, and the archive
# build/windows/ExtensionInfo-<version>-win32.zip of the same files (cpack); with x64 the 64-bit
# one, in build/windows-x64/dist/ and build/windows-x64/ExtensionInfo-<version>-win64.zip, of the
# same layout:
#   scripts/build-windows.sh [i686|x64] What it holds is
# listed in its README.txt (module/windows/README.txt): ExtensionInfo.dll (stripped; its debug
# information stays in build/windows/module/ExtensionInfo.dll.debug), extinfo.exe, the sample
# components and installation, the client header and identifiers made by widl with the IDL and
# the type library, and the sample client's source.
#
# The build folder is the one scripts/test.sh windows (windows-x64) uses; only what the
# distribution holds is built.
set -euo pipefail
cd "$(dirname "$0")/.."
export EXTINFO_WINDOWS_TARGET=${1:-${EXTINFO_WINDOWS_TARGET:-i686}}
# shellcheck source=windows/target.sh
source scripts/windows/target.sh

scripts/install-deps.sh windows
dir=$win_build
cmake -S . -B "$dir" -G Ninja -DEXTINFO_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" >/dev/null
cmake --build "$dir" -j "${EXTINFO_BUILD_JOBS:-$(nproc)}" \
  --target Module extinfo sample_extension_helpers sample_generic_plus_drivers extinfo_client_header
rm -rf "$dir/dist"
cmake --install "$dir" --prefix "$dir/dist" >/dev/null
(cd "$dir" && cpack -G ZIP >/dev/null)
echo "build-windows: $dir/dist and $(ls "$dir"/ExtensionInfo-*-"$win_archive_suffix".zip)"
ls -l "$dir/dist"
