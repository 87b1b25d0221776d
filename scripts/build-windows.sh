#!/usr/bin/env bash
# Builds the 32-bit Windows module and extinfo.exe with Debian's mingw-w64 (installing the
# packages that are missing) and gathers what a Windows user takes away in build/windows/dist/:
#
#   ExtensionInfo.dll   the COM server (register it with regsvr32)
#   extinfo.exe         the command-line client
#   ExtensionInfo.h     the C++ interfaces and identifiers, with platform/ beside it (the header
#                       includes platform/Platform.h, the Win32 declarations it uses)
#   ExtensionInfo.idl   the type library's description
#   ExtensionInfo.tlb   the type library (also the DLL's TYPELIB resource 1)
#
# The build folder is the one scripts/test.sh windows uses; only the delivered targets are built.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows
dir=build/windows
cmake -S . -B "$dir" -G Ninja -DEXTINFO_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake >/dev/null
cmake --build "$dir" -j "${EXTINFO_BUILD_JOBS:-$(nproc)}" --target Module extinfo

# The type library's files are outputs of the module's build, beside the DLL.
dist=$dir/dist
delivered=(
  "$dir/module/ExtensionInfo.dll"
  "$dir/module/ExtensionInfo.idl"
  "$dir/module/ExtensionInfo.tlb"
  "$dir/tools/extinfo.exe"
  include/ExtensionInfo.h
)
for file in "${delivered[@]}"; do
  [[ -f $file ]] || { echo "build-windows: $file was not built" >&2; exit 1; }
done
rm -rf "$dist"
mkdir -p "$dist/platform"
cp "${delivered[@]}" "$dist/"
# The platform headers ExtensionInfo.h reaches through platform/Platform.h, and no others.
pending=(Platform.h)
while ((${#pending[@]})); do
  header=${pending[0]}
  pending=("${pending[@]:1}")
  [[ -f $dist/platform/$header ]] && continue
  cp "platform/include/platform/$header" "$dist/platform/"
  while read -r included; do
    pending+=("$included")
  done < <(sed -n 's|^#include "platform/\(.*\.h\)".*|\1|p' "platform/include/platform/$header")
done
# The delivered header serves a client on its own: the Windows client example compiles against
# the folder as it is.
i686-w64-mingw32-g++-posix -std=c++20 -Wall -Wextra -Werror -I "$dist" tests/package/windows-client/client.cpp \
  -static -lole32 -loleaut32 -o "$dir/windows-client.exe"
echo "build-windows: $dist"
ls -l "$dist"
