#!/usr/bin/env bash
# The 32-bit and the 64-bit module side by side in one 64-bit Wine prefix, as on 64-bit Windows:
# each laid out in an installation folder of its own with the sample, the x64 DLL and its
# components registered by the 64-bit regsvr32 (HKLM\SOFTWARE\Classes, type library under
# win64), the i686 ones by %SystemRoot%\SysWOW64\regsvr32.exe (HKLM\SOFTWARE\WOW6432Node\Classes,
# win32); each bitness's differential client then creates its own module and prints every answer:
# the two must be the same text once the installation folder is normalised. Unregistering one
# must leave the other registered and answering the same, and take its own view's keys away.
#   scripts/windows/side-by-side.sh
# Run at the end of scripts/test-windows.sh x64, in its 64-bit prefix (WINEPREFIX and the wine
# of use_target_wine); the i686 build (build/windows) is brought up to date for it.
set -euo pipefail
cd "$(dirname "$0")/../.."
: "${WINEPREFIX:?the 64-bit Wine prefix (scripts/test-windows.sh x64 sets it)}"
fail() {
  echo "side-by-side: $*" >&2
  exit 1
}

x64=build/windows-x64 x86=build/windows
targets=(Module sample_extension_helpers sample_generic_plus_drivers differential_client)
if [[ ! -f $x86/build.ninja ]]; then
  cmake -S . -B "$x86" -G Ninja -DEXTINFO_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake >/dev/null
fi
cmake --build "$x86" -j "${EXTINFO_JOBS:-$(nproc)}" --target "${targets[@]}" >/dev/null

drive_c=$WINEPREFIX/drive_c
work=$PWD/$x64/side-by-side
rm -rf "$work" "$drive_c/side-by-side"
mkdir -p "$work"
regsvr32_64='C:\windows\system32\regsvr32.exe'
regsvr32_32='C:\windows\syswow64\regsvr32.exe'
declare -A build=([x64]=$x64 [x86]=$x86) regsvr32=([x64]=$regsvr32_64 [x86]=$regsvr32_32)
declare -A modules=()

# lay_out BITNESS: the sample and the module in C:\side-by-side\<bitness>, the components beside.
lay_out() {
  local folder=$drive_c/side-by-side/$1 dll
  mkdir -p "$folder/installation" "$folder/components"
  cp -R sample/. "$folder/installation/"
  rm -f "$folder/installation/README.md" "$folder/installation/CMakeLists.txt"
  cp "${build[$1]}/module/ExtensionInfo.dll" "$folder/installation/"
  modules[$1]="C:\\side-by-side\\$1\\installation\\ExtensionInfo.dll"
  for name in SampleExtensionHelpers SampleGenericPlusDrivers; do
    dll=$(find "${build[$1]}/components" -name "$name.dll" -print -quit)
    [[ -n $dll ]] || fail "${build[$1]}/components lacks $name.dll"
    cp "$dll" "$folder/components/"
    modules[$1]+=" C:\\side-by-side\\$1\\components\\$name.dll"
  done
}
register() {  # BITNESS [/u]
  local module
  for module in ${modules[$1]}; do
    wine "${regsvr32[$1]}" /s ${2:+"$2"} "$module" </dev/null >/dev/null 2>&1 ||
      fail "${regsvr32[$1]} ${2:-} $module failed"
  done
}
unregister_all() {
  local bitness module
  for bitness in x64 x86; do
    for module in ${modules[$bitness]:-}; do
      wine "${regsvr32[$bitness]}" /s /u "$module" </dev/null >/dev/null 2>&1 || true
    done
  done
}
trap unregister_all EXIT

# The server of the manager in each view, or "" when it has none.
manager='CLSID\{71B156AB-6A14-413A-A7EC-2A4113998C13}\InprocServer32'
library='TypeLib\{1864D052-E8CA-406A-9336-DAF3F4957961}\5.8\409'
declare -A classes=([x64]='HKLM\SOFTWARE\Classes' [x86]='HKLM\SOFTWARE\WOW6432Node\Classes')
declare -A platform=([x64]=win64 [x86]=win32)
server_of() {  # BITNESS
  wine reg query "${classes[$1]}\\$manager" /ve </dev/null 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *(Default) *REG_SZ *//p'
}
library_of() {  # BITNESS
  wine reg query "${classes[$1]}\\$library\\${platform[$1]}" /ve </dev/null 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *(Default) *REG_SZ *//p'
}
expect_registered() {  # BITNESS yes|no
  local server library_path installed=${modules[$1]%% *}
  server=$(server_of "$1")
  library_path=$(library_of "$1")
  if [[ $2 == yes ]]; then
    [[ ${server,,} == "${installed,,}" ]] || fail "${classes[$1]}\\$manager names '$server', not $installed"
    [[ ${library_path,,} == "${installed,,}"* ]] ||
      fail "${classes[$1]}\\$library\\${platform[$1]} names '$library_path', not $installed"
  else
    [[ -z $server ]] || fail "${classes[$1]}\\$manager still names '$server'"
  fi
}
answers() {  # BITNESS OUTPUT
  wine "${build[$1]}/tests/differential/differential_client.exe" "C:\\side-by-side\\$1\\installation" \
    </dev/null 2>&1 | tr -d '\r' | sed "s/side-by-side\\\\\\\\*$1\\\\\\\\*installation/<installation>/Ig" >"$2" ||
    fail "the $1 client failed (output in $2)"
}
same() {  # FIRST SECOND WHEN
  diff -u --label "$1" --label "$2" "$work/$1.txt" "$work/$2.txt" >"$work/$3.diff" ||
    { cat "$work/$3.diff" >&2; fail "the answers differ $3"; }
}

lay_out x64
lay_out x86
register x64
register x86
expect_registered x64 yes
expect_registered x86 yes
answers x64 "$work/x64.txt"
answers x86 "$work/x86.txt"
grep -q 'ExtensionInfo' "$work/x64.txt" || fail "the x64 client printed no answers"
same x64 x86 "with both registered"

# One view's unregistration leaves the other view whole.
register x86 /u
expect_registered x86 no
expect_registered x64 yes
answers x64 "$work/x64-alone.txt"
same x64 x64-alone "after the 32-bit module's unregistration"
register x86
register x64 /u
expect_registered x64 no
expect_registered x86 yes
answers x86 "$work/x86-alone.txt"
same x86 x86-alone "after the 64-bit module's unregistration"
echo "side-by-side: the 32-bit and the 64-bit module registered at once in one 64-bit prefix give the same" \
  "answers ($(wc -l <"$work/x64.txt") lines), and each stays whole when the other is unregistered"
