#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the benchmarks and the demo need,
# only those that are missing.
#   scripts/install-deps.sh           the Linux build
#   scripts/install-deps.sh windows   the Windows builds (32-bit and 64-bit) and Wine to run their
#                                     tests (a 32-bit prefix, and a 64-bit one with its 32-bit part)
# Names that change from one Debian release to the next (the clang runtime follows the clang
# version, libraries renamed for the 64-bit time transition) are chosen by asking apt-cache
# which of them this machine's release has.
set -euo pipefail

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

lists_updated=0
update_lists() {
  ((lists_updated)) && return 0
  "${sudo_cmd[@]}" apt-get update
  lists_updated=1
}

# Whether apt knows a version of the package (installed, or installable from the lists).
known() {
  local candidate
  candidate=$(apt-cache policy "$1" 2>/dev/null | awk '$1 == "Candidate:" { print $2 }')
  [[ -n $candidate && $candidate != "(none)" ]]
}

# The first of the names that this release has; the package lists are brought up to date
# when none of them is known (in the caller's subshell: the update may then be made twice).
first_known() {
  local name
  for name; do known "$name" && { echo "$name"; return 0; }; done
  update_lists >&2
  for name; do known "$name" && { echo "$name"; return 0; }; done
  echo "install-deps.sh: none of these packages exists in this Debian release: $*" >&2
  return 1
}

# The version of clang that the package "clang" brings (clang-14 on Debian 12, clang-19 on 13):
# the sanitizer and libFuzzer runtime must be the one of that version.
clang_version() {
  local version
  version=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
  if [[ -z $version ]]; then
    update_lists >&2
    version=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
  fi
  [[ -n $version ]] || { echo "install-deps.sh: apt-cache names no clang version" >&2; return 1; }
  echo "$version"
}

# apt-cache answers from the package lists; a fresh system has none yet.
if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
  update_lists
fi

if [[ ${1:-} == windows ]]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
    lists_updated=0
    update_lists  # the i386 packages are known only after this
  fi
  packages=(cmake ninja-build g++-mingw-w64-i686-posix mingw-w64-tools wine wine32:i386 googletest)
  # The 64-bit build and the 64-bit Wine that runs it (a win64 prefix, which runs the 32-bit
  # programs too with wine32).
  packages+=(g++-mingw-w64-x86-64-posix wine64)
  # The system IDL files (oaidl.idl, ocidl.idl) that the client header made by widl imports.
  packages+=(libwine-dev)
  # Wine's bcrypt does its RSA work on GnuTLS (only recommended by Wine's packages); openssl
  # makes the encryption tests' key files and checks the build's output.
  packages+=("$(first_known libgnutls30t64:i386 libgnutls30:i386)" "$(first_known libgnutls30t64 libgnutls30)" openssl)
  # extinfo.exe's header-only libraries, staged into the cross build from the host's packages.
  packages+=(libcli11-dev nlohmann-json3-dev)
else
  packages=(
    cmake ninja-build g++ pkg-config
    libsqlite3-dev sqlite3
    libssl-dev openssl
    libgtest-dev libgmock-dev libbenchmark-dev
    clang "libclang-rt-$(clang_version)-dev"
    libtinyxml-dev libpugixml-dev libxml2-utils
    libcli11-dev nlohmann-json3-dev
    locales
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  update_lists
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi

# A locale with a decimal comma, for the tests that parse and print numbers while the process
# locale is not "C"; generated without questions, only when it is missing.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  echo "generating the locale de_DE.UTF-8"
  "${sudo_cmd[@]}" localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
