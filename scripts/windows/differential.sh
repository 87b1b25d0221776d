#!/usr/bin/env bash
# The differential check of the Windows build: the same client program (tests/differential),
# built for Linux and for Windows, prints every answer of the manager and of the 22 information
# classes on the sample installation, and a few extinfo commands run from both builds; the
# Linux and the Windows outputs must be the same text once line ends and the installation
# folder are normalised. Any difference fails the check and is printed.
#
#   scripts/windows/differential.sh
#
# Needs the Windows build in build/windows (scripts/test.sh windows makes it, with its Wine
# prefix and environment). The Linux half is a build of its own, build/windows-reference (the
# Windows job may run alone), registered into a registry file of its own; the Windows half is
# laid out in the Wine prefix's drive C: and registered there with regsvr32.
set -euo pipefail
cd "$(dirname "$0")/../.."

win=build/windows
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
  differential_client >/dev/null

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

# run_commands EXTINFO...: every command, then encrypt with a password on standard input.
run_commands() {
  local command status
  for command in "${commands[@]}"; do
    echo "\$ extinfo $command"
    status=0
    # (word splitting of the command text is intended: the arguments hold no spaces)
    # shellcheck disable=SC2086
    "$@" $command >"$work/out" 2>"$work/err" </dev/null || status=$?
    cat "$work/out"
    echo "-- standard error:"
    cat "$work/err"
    echo "-- exit $status"
  done
  echo "\$ echo secret | extinfo encrypt"
  status=0
  echo secret | "$@" encrypt >"$work/out" 2>"$work/err" || status=$?
  cat "$work/out"
  echo "-- standard error:"
  cat "$work/err"
  echo "-- exit $status"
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
"$extinfo" keys --private keys/private.der --public keys/public.der >/dev/null || fail "cannot set the key files for Linux"
"$reference/tests/differential/differential_client" "$linux/installation" >"$linux/client.txt" ||
  fail "the Linux client failed (exit $?)"
run_commands "$extinfo" >"$linux/extinfo.txt"
unset BREVANTA_REGISTRY
echo "differential: Linux answers in $linux"
