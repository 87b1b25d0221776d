#!/usr/bin/env bash
# The differential check of the Windows build: the same client program (tests/differential),
# built for Linux and for Windows, prints every answer of the manager and of the 22 information
# classes on the sample installation, and a few extinfo commands run from both builds; the
# Linux and the Windows outputs must be the same text once line ends and the installation
# folder are normalised. Any difference fails the check and is printed. An answer Wine cannot
# give (the Windows client marks it, with the reason) is listed and compared with nothing.
#
#   scripts/windows/differential.sh
#
# Needs the Windows build in build/windows, or build/windows-x64 when EXTINFO_WINDOWS_TARGET is x64
# (scripts/test.sh windows or windows-x64 makes it, with its Wine
# prefix and environment). The Linux half is a build of its own, build/windows-reference (the
# Windows job may run alone), registered into a registry file of its own; the Windows half is
# laid out in the Wine prefix's drive C: and registered there with regsvr32.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=target.sh
source scripts/windows/target.sh

win=$win_build
reference=build/windows-reference
work=$PWD/$win/differential
jobs=${EXTINFO_BUILD_JOBS:-$(nproc)}
: "${WINEPREFIX:?the Wine prefix of the Windows build (scripts/test-windows.sh sets it)}"

fail() {
  echo "differential: $*" >&2
  exit 1
}

# The Linux reference build: the module, the sample components, extinfo and the client only.
scripts/install-deps.sh >/dev/null
cmake -S . -B "$reference" -G Ninja -DCMAKE_BUILD_TYPE=Release -DEXTINFO_WERROR=ON >/dev/null
cmake --build "$reference" -j "$jobs" --target Module sample_extension_helpers sample_generic_plus_drivers extinfo \
  differential_client

rm -rf "$work"
mkdir -p "$work"
# One key pair for both builds: type-1 blocks are deterministic, so both must give the same text.
(
  umask 077
  mkdir -p "$work/keys"
  openssl genrsa 1024 2>/dev/null | openssl rsa -outform DER -traditional -out "$work/keys/private.der" 2>/dev/null
  openssl rsa -inform DER -in "$work/keys/private.der" -RSAPublicKey_out -outform DER -out "$work/keys/public.der" 2>/dev/null
) || fail "cannot make the key pair"

# lay_out FOLDER MODULE MODULE_NAME: the sample's files, the key pair and a copy of the module.
lay_out() {
  rm -rf "$1"
  mkdir -p "$1"
  cp -R sample/. "$1/"
  rm -f "$1/README.md" "$1/CMakeLists.txt"
  cp -R "$work/keys" "$1/keys"
  cp "$2" "$1/$3"
}

# The extinfo commands both builds run. (Each run's standard output, standard error and exit
# status are kept, in that order.)
instance='{D1FFE4E0-5A3C-4B1E-9C2D-0000000E1F00}'
commands=(
  "list"
  "types --json"
  "info 4"
  "info 31"
  "info 12"
  "caps 31"
  "caps 4 --raw"
  "paths"
  "deps"
  "map"
  "map --json"
  "instances 4"
  "create 4 --guid $instance --port 5000"
  "instances 4 --json"
  "delete 4 $instance"
  "instances 4"
  "debug-commands"
)

# The passwords given to `extinfo encrypt` on standard input, as printf formats. Refused before
# any encryption: none at all, bytes that are not UTF-8, one too long. Encrypted: a plain one,
# one with line ends inside (kept byte for byte).
refused_passwords=('' 'caf\351\n' "$(printf 'x%.0s' {1..65537})")
encrypted_passwords=('secret\n' 'two\r\nlines\r\n')

# show_run STATUS: the last run's standard output, standard error and exit status, in that order.
show_run() {
  cat "$work/out"
  echo "-- standard error:"
  cat "$work/err"
  echo "-- exit $1"
}

# run_commands EXTINFO...: every command, then encrypt with each refused password.
run_commands() {
  local command status
  for command in "${commands[@]}"; do
    echo "\$ extinfo $command"
    status=0
    # (word splitting of the command text is intended: the arguments hold no spaces)
    # shellcheck disable=SC2086
    "$@" $command >"$work/out" 2>"$work/err" </dev/null || status=$?
    show_run "$status"
  done
  run_encrypt "${refused_passwords[@]}" -- "$@"
}

# run_encrypt PASSWORD... -- EXTINFO...: extinfo encrypt with each password on standard input.
run_encrypt() {
  local passwords=() password status
  while [[ $1 != -- ]]; do
    passwords+=("$1")
    shift
  done
  shift
  for password in "${passwords[@]}"; do
    echo "\$ printf '${password:0:24}' | extinfo encrypt"
    status=0
    # shellcheck disable=SC2059
    printf "$password" | "$@" encrypt >"$work/out" 2>"$work/err" || status=$?
    show_run "$status"
  done
}

# --- Linux ---
linux=$work/linux
lay_out "$linux/installation" "$reference/module/ExtensionInfo.so" ExtensionInfo.so
export BREVANTA_REGISTRY=$linux/registry.db
extinfo=$reference/tools/extinfo
for module in "$linux/installation/ExtensionInfo.so" "$reference/components/SampleExtensionHelpers.so" \
  "$reference/components/SampleGenericPlusDrivers.so"; do
  "$extinfo" register "$module" >/dev/null || fail "cannot register $module for Linux"
done
"$extinfo" keys --private "$linux/installation/keys/private.der" --public "$linux/installation/keys/public.der" \
  >/dev/null || fail "cannot set the key files for Linux"
"$reference/tests/differential/differential_client" "$linux/installation" >"$linux/client.txt" ||
  fail "the Linux client failed (exit $?)"
run_commands "$extinfo" >"$linux/extinfo.txt"
run_encrypt "${encrypted_passwords[@]}" -- "$extinfo" >"$linux/encrypt.txt"
unset BREVANTA_REGISTRY

# --- Windows, under Wine ---
# The installation in the prefix's drive C:, the module and the components registered by
# regsvr32 into the prefix's registry, as an installer does on Windows.
windows=$work/windows
drive_c=$WINEPREFIX/drive_c
windows_folder='C:\differential\installation'
windows_components='C:\differential\components'
module_dll=$win/module/ExtensionInfo.dll
[[ -f $module_dll ]] || fail "the Windows module is missing: $module_dll"
component_dlls=()
for name in SampleExtensionHelpers SampleGenericPlusDrivers; do
  dll=$(find "$win/components" -name "$name.dll" -print -quit 2>/dev/null)
  [[ -n $dll ]] || fail "the Windows component $name.dll is missing under $win/components"
  component_dlls+=("$dll")
done
mkdir -p "$windows"
lay_out "$drive_c/differential/installation" "$module_dll" ExtensionInfo.dll
rm -rf "$drive_c/differential/components"
mkdir -p "$drive_c/differential/components"
cp "${component_dlls[@]}" "$drive_c/differential/components/"
registered=("$windows_folder\\ExtensionInfo.dll")
for dll in "${component_dlls[@]}"; do
  registered+=("$windows_components\\$(basename "$dll")")
done
# The instances of the sample helpers live in the registry, which the prefix's earlier tests
# share: none is left from them, and none of this check's is left behind.
instances_key='HKLM\SOFTWARE\Veltrix\SampleExtensionHelpers'
settings_key='HKLM\SOFTWARE\Veltrix\ExtensionDLL\Version5.7'
unregister_windows() {
  local module
  for module in "${registered[@]}"; do
    wine regsvr32 /s /u "$module" >/dev/null 2>&1 || true
  done
  wine reg delete "$instances_key" /f >/dev/null 2>&1 || true
  wine reg delete "$settings_key" /v PasswordPrivateKeyFile /f >/dev/null 2>&1 || true
  wine reg delete "$settings_key" /v PasswordPublicKeyFile /f >/dev/null 2>&1 || true
}
trap unregister_windows EXIT
wine reg delete "$instances_key" /f >/dev/null 2>&1 || true
for module in "${registered[@]}"; do
  wine regsvr32 /s "$module" >/dev/null 2>&1 || fail "wine regsvr32 cannot register $module"
done
extinfo_exe=$win/tools/extinfo.exe
wine "$extinfo_exe" keys --private "$windows_folder\\keys\\private.der" --public "$windows_folder\\keys\\public.der" >/dev/null ||
  fail "cannot set the key files for Windows"
wine "$win/tests/differential/differential_client.exe" "$windows_folder" >"$windows/client.txt" ||
  fail "the Windows client failed (exit $?)"
run_commands wine "$extinfo_exe" >"$windows/extinfo.txt"
run_encrypt "${encrypted_passwords[@]}" -- wine "$extinfo_exe" >"$windows/encrypt.txt"

# --- The comparison ---
# On a line that names the installation folder (in JSON with its backslashes doubled), the
# folder becomes "<installation>" and the separators are made comparable as the client makes
# them: the system's own as "/", the other one as "\", so that a Windows path written with a "/"
# shows as a difference. Windows output also loses the CR of each line end.
linux_folder=$linux/installation
normalise_linux() {
  sed -e "\|$linux_folder|{s/\\\\\\\\/\\\\/g;s|$linux_folder|<installation>|g}" "$1"
}
normalise_windows() {
  sed -e 's/\r$//' \
    -e '/C:\\\\*differential\\\\*installation/I{s/\\\\/\\/g;s/C:\\differential\\installation/<installation>/Ig;y|\\/|/\\|}' "$1"
}

# Answers Wine cannot give are marked so by the Windows client, with the reason: each is compared
# with nothing (its Linux line takes the mark) and reported. When encryption is one of them, the
# extinfo runs that encrypt are not compared either.
skip_mark=' = skipped under Wine: '
outputs=(client extinfo)
for output in client extinfo encrypt; do
  [[ -f $windows/$output.txt ]] || continue
  normalise_linux "$linux/$output.txt" >"$work/$output.linux.txt"
  normalise_windows "$windows/$output.txt" >"$work/$output.windows.txt"
done
if grep -qF "$skip_mark" "$work/client.windows.txt"; then
  awk -v mark="$skip_mark" '
    NR == FNR { at = index($0, mark); if (at) skipped[substr($0, 1, at - 1)] = $0; next }
    { at = index($0, " = "); call = at ? substr($0, 1, at - 1) : ""; print (call in skipped) ? skipped[call] : $0 }
  ' "$work/client.windows.txt" "$work/client.linux.txt" >"$work/client.linux.marked.txt"
  mv "$work/client.linux.marked.txt" "$work/client.linux.txt"
  echo "differential: not compared, Wine cannot give these answers:"
  grep -F "$skip_mark" "$work/client.windows.txt" | sed 's/^/  /'
fi
if grep -qF "EncryptPassword(secret)$skip_mark" "$work/client.windows.txt"; then
  echo "differential: not compared, the extinfo runs that encrypt (${#encrypted_passwords[@]}): Wine cannot encrypt"
else
  outputs+=(encrypt)
fi

different=0
for output in "${outputs[@]}"; do
  if ! diff -u --label "Linux $output" --label "Windows $output" "$work/$output.linux.txt" "$work/$output.windows.txt" \
    >"$work/$output.diff"; then
    different=1
    echo "differential: the $output outputs differ (- Linux, + Windows):" >&2
    cat "$work/$output.diff" >&2
  fi
done
((different == 0)) || fail "the Linux and the Windows builds answer differently (outputs in $work)"
echo "differential: the Linux and the Windows builds give the same answers" \
  "(compared: ${outputs[*]}; $(wc -l <"$work/client.linux.txt") client lines, $(wc -l <"$work/extinfo.linux.txt") extinfo lines)"
