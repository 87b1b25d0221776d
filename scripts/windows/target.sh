# Sourced by the Windows scripts: the names of one Windows target, chosen by
# EXTINFO_WINDOWS_TARGET: i686 (the default; a 32-bit Wine prefix) or x64 (a 64-bit prefix,
# WINEARCH=win64, in which the 32-bit programs run too).
#   win_target win_triplet win_build win_toolchain win_archive_suffix win_pe_format win_pe_magic
# and, once use_target_wine has run, WINEARCH and a PATH whose wine is this target's.
win_target=${EXTINFO_WINDOWS_TARGET:-i686}
case $win_target in
  i686)
    win_triplet=i686-w64-mingw32 win_build=build/windows win_archive_suffix=win32
    win_pe_format=pei-i386 win_pe_magic=010b win_wine_arch=win32
    ;;
  x64)
    win_triplet=x86_64-w64-mingw32 win_build=build/windows-x64 win_archive_suffix=win64
    win_pe_format=pei-x86-64 win_pe_magic=020b win_wine_arch=win64
    ;;
  *) echo "unknown Windows target: $win_target (i686 or x64)" >&2; exit 2 ;;
esac
win_toolchain=cmake/toolchain-$win_triplet.cmake

# Debian's "wine" command (and wineboot, winepath, which start it) takes the 32-bit loader
# whenever wine32 is installed; a 64-bit prefix needs the 64-bit one, which starts the 32-bit
# loader itself for a 32-bit program. So for x64, "wine" is the 64-bit loader on the PATH.
use_target_wine() {  # <folder for the wrapper>
  export WINEARCH=$win_wine_arch
  [[ $win_target == x64 ]] || return 0
  local loader
  loader=/usr/lib/wine/wine64
  [[ -x $loader ]] || { echo "the 64-bit Wine loader is missing (scripts/install-deps.sh windows installs wine64)" >&2; return 1; }
  mkdir -p "$1"
  local name
  for name in wine wine-stable; do
    printf '#!/bin/sh\nexec %s "$@"\n' "$loader" >"$1/$name"
    chmod +x "$1/$name"
  done
  case :$PATH: in *":$1:"*) ;; *) export PATH=$1:$PATH ;; esac
}
