#!/usr/bin/env bash
# What the built ExtensionInfo.dll is, read on Linux with the mingw binutils, as a Windows user's
# tools would show it: a PE image of the target (PE32 for i686, PE32+ for x64,
# EXTINFO_WINDOWS_TARGET); imports from system DLLs only (the C++
# runtime, libgcc and winpthread are linked in, never imported); exactly the fourteen exports,
# ordinals 1 to 14 in their fixed order, under the export name ExtensionInfo.DLL; version
# 5.7.529.12 with the names "ExtensionInfo" in its version resource. And extinfo.exe's version
# resource of its own: a program (FILETYPE 1) of the same version named extinfo.exe.
#   scripts/windows/binary-checks.sh <build folder>      (default: build/windows)
set -euo pipefail
# shellcheck source=target.sh
source "$(dirname "$0")/target.sh"
dir=${1:-$win_build}
dll=$dir/module/ExtensionInfo.dll
objdump=$win_triplet-objdump
windres=$win_triplet-windres

failures=0
fail() { echo "binary check failed: $*"; failures=$((failures + 1)); }

[[ -f $dll ]] || { echo "binary check failed: $dll is missing"; exit 1; }
headers=$("$objdump" -p "$dll")
file_format=$("$objdump" -f "$dll")

grep -q "file format $win_pe_format\$" <<<"$file_format" || fail "not a $win_pe_format image: $(head -2 <<<"$file_format" | tail -1)"
grep -Eq "^Magic[[:space:]]+$win_pe_magic" <<<"$headers" || fail "not the target's PE kind (optional header magic $win_pe_magic)"

# Imports: system DLLs only.
allowed='^(kernel32|user32|advapi32|ole32|oleaut32|bcrypt|crypt32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | tr -d '\r' | sort -u)
[[ -n $imports ]] || fail "no imports found"
while read -r name; do
  [[ -z $name ]] && continue
  [[ $name =~ $allowed ]] || fail "imports $name, which is not a system DLL"
done <<<"$imports"

# Exports: the name pointer table lists "[ index] name" with ordinal = index + base.
expected=(DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer
  Module_ListSpecificDebugCommands Module_ParseDebugArg Module_ParseDebugArgEx Module_ParseStatusArg
  Module_SetConsoleListener Module_SetPrintCurrentMod Module_SetPrintThreadId Module_SetPutString
  Module_SetTimeStamp Module_SpecificDebugCommand)
export_name=$(sed -n 's/^Name[[:space:]]\+[0-9a-f]\+ \(.*\)$/\1/p' <<<"$headers" | head -1)
[[ $export_name == ExtensionInfo.DLL ]] || fail "export directory name is '$export_name', not ExtensionInfo.DLL"
base=$(sed -n 's/^Ordinal Base[[:space:]]\+\([0-9]\+\).*/\1/p' <<<"$headers" | head -1)
[[ $base == 1 ]] || fail "ordinal base is '$base', not 1"
address_count=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]\+\([0-9a-f]\+\)$/\1/p' <<<"$headers" | head -1)
[[ $((16#${address_count:-0})) == 14 ]] || fail "the export address table has $((16#${address_count:-0})) entries, not 14"
# (binutils 2.44 also shows each entry's ordinal and hint: "[   0] +base[   1]  0000 Name")
actual=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *\([0-9]\+\)\]\( +base\[ *[0-9]\+\] \+[0-9a-f]\+\)\{0,1\} \(.*\)$/\1 \3/p' <<<"$headers")
wanted=""
for i in "${!expected[@]}"; do wanted+="$i ${expected[$i]}"$'\n'; done
if [[ $actual != "${wanted%$'\n'}" ]]; then
  fail "the exports differ from the fourteen functions in order:"
  diff <(echo "${wanted%$'\n'}") <(echo "$actual") || true
fi

# The version resource, decompiled from the image.
resources=$("$windres" -i "$dll" -J coff -O rc 2>/dev/null) || fail "windres cannot read the resources"
for line in 'FILEVERSION 5, 7, 529, 12' 'PRODUCTVERSION 5, 7, 529, 12' \
  'VALUE "FileDescription", "ExtensionInfo"' 'VALUE "InternalName", "ExtensionInfo"' \
  'VALUE "OriginalFilename", "ExtensionInfo"' 'VALUE "FileVersion", "5.7.529.12"' \
  'VALUE "ProductVersion", "5.7.529.12"'; do
  grep -qF "$line" <<<"$resources" || fail "the version resource lacks: $line"
done
grep -q 'TYPELIB' <<<"$resources" || grep -qi 'Type: .*typelib' <<<"$resources" ||
  fail "no TYPELIB resource"

tool=$dir/tools/extinfo.exe
tool_resources=$("$windres" -i "$tool" -J coff -O rc 2>/dev/null) || fail "windres cannot read the resources of $tool"
for line in 'FILEVERSION 5, 7, 529, 12' 'FILETYPE 0x1' 'VALUE "OriginalFilename", "extinfo.exe"' \
  'VALUE "InternalName", "extinfo"' 'VALUE "ProductName", "ExtensionInfo"' 'VALUE "FileVersion", "5.7.529.12"'; do
  grep -qF "$line" <<<"$tool_resources" || fail "the version resource of extinfo.exe lacks: $line"
done

if ((failures > 0)); then
  echo "binary checks: $failures failed for $dll"
  exit 1
fi
echo "binary checks: $dll is $win_pe_format, imports $(tr '\n' ' ' <<<"$imports")and exports the fourteen functions"
