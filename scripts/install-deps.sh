#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the benchmarks and the demo need,
# only those that are missing.
#   scripts/install-deps.sh           the Linux build
#   scripts/install-deps.sh windows   the Windows build and Wine to run its tests (32-bit)
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libsqlite3-dev sqlite3
  libssl-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libtinyxml-dev libpugixml-dev libxml2-utils
  libcli11-dev nlohmann-json3-dev
  locales
)

if [[ ${1:-} == windows ]]; then
  packages=(cmake ninja-build g++-mingw-w64-i686-posix mingw-w64-tools wine wine32:i386 googletest)
  # The system IDL files (oaidl.idl, ocidl.idl) that the client header made by widl imports.
  packages+=(libwine-dev)
  # Wine's bcrypt does its RSA work on GnuTLS (only recommended by Wine's packages); openssl
  # makes the encryption tests' key files and checks the build's output.
  packages+=(libgnutls30:i386 openssl)
  # extinfo.exe's header-only libraries, staged into the cross build from the host's packages.
  packages+=(libcli11-dev nlohmann-json3-dev)
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    [[ $(id -u) -eq 0 ]] && dpkg --add-architecture i386 || sudo dpkg --add-architecture i386
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi

# A locale with a decimal comma, for the tests that parse and print numbers while the process
# locale is not "C"; generated without questions, only when it is missing.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  echo "generating the locale de_DE.UTF-8"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
