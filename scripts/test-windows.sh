#!/usr/bin/env bash
# The Windows job: installs the cross compilers and Wine, builds one Windows target with the
# mingw-w64 toolchain (GoogleTest from its Debian sources), and runs its tests under ctest with
# Wine as the emulator, in a Wine prefix of its own:
#   scripts/test-windows.sh [i686|x64]
# i686 (the default): build/windows, a 32-bit prefix. x64: build/windows-x64, a 64-bit prefix
# (WINEARCH=win64), and at its end the 32-bit and the 64-bit module side by side in that prefix
# (the i686 build is brought up to date for it).
set -euo pipefail
cd "$(dirname "$0")/.."
export EXTINFO_WINDOWS_TARGET=${1:-${EXTINFO_WINDOWS_TARGET:-i686}}
# shellcheck source=windows/target.sh
source scripts/windows/target.sh

start=$SECONDS
scripts/install-deps.sh windows
echo "windows: packages ready after $((SECONDS - start)) s"

dir=$win_build
cmake -S . -B "$dir" -G Ninja -DEXTINFO_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$win_toolchain"
cmake --build "$dir" -j "${EXTINFO_JOBS:-$(nproc)}"
# The test binaries this target leaves out, each with the reason its declaration gives.
echo "windows: test binaries not built for Windows, and why:"
sed 's/^/  /' "$dir/test-opt-outs.txt"

# Quiet, headless and of the target's bitness; one prefix for this build only, never the user's own.
export WINEPREFIX=$PWD/$dir/wineprefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
use_target_wine "$PWD/$dir/wine-bin"
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  wineboot --init >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
fi
# A persistent wine server saves each test process its start-up; the tests share the prefix's
# registry, so they run one after another.
# The prefix's own background programs are started here, with their output away from ctest:
# started by a test they would inherit its pipes and hold ctest until the time-out.
wineserver -p 2>/dev/null || true  # (fails when a server of this prefix runs already)
trap 'wineserver -k || true' EXIT
wine cmd /c exit >/dev/null 2>&1 </dev/null
scripts/windows/binary-checks.sh "$dir"
# The distribution: cmake --install and cpack make ExtensionInfo-<version>-win32.zip beside the
# build; unpacked into a clean prefix of its own, it is registered and used there.
(cd "$dir" && cpack -G ZIP >/dev/null)
scripts/windows/distribution.sh "$dir"
suite=0
# The layers' tests expect a registry in which nothing is registered; the end-to-end suite then
# meets the DLL and the components as regsvr32 registered them, and leaves them so. After each
# run: what Wine could not run, and why.
ctest --test-dir "$dir" --output-on-failure -j 1 --timeout 600 -E '^e2e_' || suite=$?
scripts/windows/skipped-tests.sh "$dir"
scripts/windows/registration.sh register "$dir"
ctest --test-dir "$dir" --output-on-failure -j 1 --timeout 600 -R '^e2e_' || suite=$?
scripts/windows/skipped-tests.sh "$dir"
scripts/windows/registration.sh unregister "$dir"
((suite == 0))
# The encryption of the Windows build, checked by the openssl command of the Linux side.
scripts/windows/encryption-crosscheck.sh "$dir"
# The same client on Linux and under Wine: the answers must be the same.
scripts/windows/differential.sh
if [[ $win_target == x64 ]]; then
  # Both modules registered at once in this 64-bit prefix, each asked by its own bitness's client.
  scripts/windows/side-by-side.sh
fi
echo "windows: done after $((SECONDS - start)) s"
