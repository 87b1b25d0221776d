#!/usr/bin/env bash
# The distribution as a Windows user meets it: ExtensionInfo-<version>-win32.zip (-win64.zip for
# x64, EXTINFO_WINDOWS_TARGET) unpacked into a clean Wine prefix of its own (of the target's bitness), the sample laid out as its README.txt says and registered from
# there by the unpacked extinfo.exe (the module beside it, then the two components), the sample
# client built from the archive's own files as C and as C++14 and run, and extinfo.exe types.
#   scripts/windows/distribution.sh [build folder]
set -euo pipefail
# shellcheck source=target.sh
source "$(dirname "$0")/target.sh"
dir=$(cd "${1:-$win_build}" && pwd)
shopt -s nullglob
archives=("$dir"/ExtensionInfo-*-"$win_archive_suffix".zip)
((${#archives[@]} == 1)) || { echo "distribution: expected one ExtensionInfo-*-$win_archive_suffix.zip in $dir" >&2; exit 1; }
archive=${archives[0]}
name=$(basename "$archive" .zip)
fail() { echo "distribution: $*" >&2; exit 1; }

work=$dir/distribution-check
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$work/wineprefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
use_target_wine "$work/wine-bin"
wineboot --init >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -p 2>/dev/null || true
trap 'wineserver -k || true' EXIT
wine cmd /c exit >/dev/null 2>&1 </dev/null

drive=$WINEPREFIX/drive_c
(cd "$drive" && cmake -E tar xf "$archive")
unpacked=$drive/$name
for file in ExtensionInfo.dll extinfo.exe README.txt components/SampleExtensionHelpers.dll \
    components/SampleGenericPlusDrivers.dll include/ExtensionInfo_i.h include/ExtensionInfo_i.c \
    include/ExtensionInfo.idl include/ExtensionInfo.tlb client/ExtensionInfoClient.c sample/AxisExtension.xml; do
  [[ -f $unpacked/$file ]] || fail "the archive lacks $file"
done
# The DLL is stripped; its debug information stays in the build tree, named by a debug link.
if [[ -n $(cd "$unpacked" && find . -name '*.debug') ]]; then fail "the archive holds debug files"; fi
sections=$("$win_triplet-objdump" -h "$unpacked/ExtensionInfo.dll")
if grep -q ' \.debug_' <<<"$sections"; then fail "the archive's ExtensionInfo.dll carries debug information"; fi
grep -q ' \.gnu_debuglink' <<<"$sections" || fail "the archive's ExtensionInfo.dll names no debug file"
[[ -s $dir/module/ExtensionInfo.dll.debug ]] || fail "the build tree has no ExtensionInfo.dll.debug"
grep -q ' \.debug_info' <<<"$("$win_triplet-objdump" -h "$dir/module/ExtensionInfo.dll.debug")" ||
  fail "ExtensionInfo.dll.debug holds no debug information"

# Windows' own lines end with CR LF.
run() { wine "$@" </dev/null 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }

# The sample beside a copy of the module and extinfo.exe; extinfo.exe registers the module beside it.
cp -r "$unpacked/sample" "$drive/ExtensionInfoSample"
cp "$unpacked/ExtensionInfo.dll" "$unpacked/extinfo.exe" "$drive/ExtensionInfoSample/"
registered=$(run 'C:\ExtensionInfoSample\extinfo.exe' register) || fail "extinfo register: $registered"
[[ $registered == 'DllRegisterServer in C:\ExtensionInfoSample\ExtensionInfo.dll succeeded.' ]] ||
  fail "extinfo register registered another module: $registered"
for component in SampleGenericPlusDrivers SampleExtensionHelpers; do
  out=$(run "C:\\$name\\extinfo.exe" register "C:\\$name\\components\\$component.dll") || fail "registering $component: $out"
done

# The sample client, from the archive's files alone, as C and as C++14.
client=$unpacked/client/ExtensionInfoClient.c
include=$unpacked/include
flags=(-Wall -Wextra -Werror -I "$include")
"$win_triplet-gcc" -std=c99 "${flags[@]}" "$client" "$include/ExtensionInfo_i.c" -static -lole32 -loleaut32 \
  -o "$work/client-c.exe" || fail "the sample client does not compile as C"
"$win_triplet-g++-posix" -std=c++14 "${flags[@]}" -x c++ "$client" "$include/ExtensionInfo_i.c" -static \
  -lole32 -loleaut32 -o "$work/client-cpp.exe" || fail "the sample client does not compile as C++14"
c_output=$(run "$work/client-c.exe") || fail "the C client failed: $c_output"
cpp_output=$(run "$work/client-cpp.exe") || fail "the C++ client failed: $cpp_output"
[[ $c_output == "$cpp_output" ]] || fail "the C and the C++ client differ:"$'\n'"$c_output"$'\n---\n'"$cpp_output"
grep -qx $'4\tinstalled\tAXIS' <<<"$c_output" || fail "the client does not list Axis as installed: $c_output"
grep -qx '22 extension types' <<<"$c_output" || fail "the client does not list the 22 types: $c_output"
grep -qx 'extensions folder: C:\\ExtensionInfoSample\\' <<<"$c_output" ||
  fail "the client names another extensions folder: $c_output"

types=$(run 'C:\ExtensionInfoSample\extinfo.exe' types) || fail "extinfo types: $types"
[[ $types == *$'\n22 extension types' ]] || fail "extinfo types: $types"
echo "distribution: $name.zip unpacked into a clean prefix, registered, its sample client (C and C++14) and extinfo.exe types answer"
