#!/usr/bin/env bash
# Registers or unregisters the built DLL and the sample components with Wine's regsvr32, as an
# installer does on Windows, and fails when regsvr32 fails for any of them:
#   scripts/windows/registration.sh register|unregister [<build folder>]   (default: build/windows)
# Run inside the Wine environment of scripts/test-windows.sh (WINEPREFIX and the rest exported).
# The end-to-end suite runs between the two, so that it meets the registration regsvr32 made.
set -euo pipefail
action=${1:?register or unregister}
dir=${2:-build/windows}

modules=("$dir/module/ExtensionInfo.dll")
shopt -s nullglob
modules+=("$dir"/components/*.dll)
shopt -u nullglob
flags=(/s)
case $action in
  register) ;;
  unregister)
    flags+=(/u)
    # The components first, the module last: the reverse of registration.
    reversed=()
    for ((i = ${#modules[@]} - 1; i >= 0; i--)); do reversed+=("${modules[$i]}"); done
    modules=("${reversed[@]}")
    ;;
  *) echo "usage: $0 register|unregister [build folder]" >&2; exit 2 ;;
esac

failed=0
for module in "${modules[@]}"; do
  if [[ ! -f $module ]]; then
    echo "registration: $module is missing"
    failed=1
    continue
  fi
  path=$(winepath -w "$module" 2>/dev/null)
  status=0
  wine regsvr32 "${flags[@]}" "$path" </dev/null >/dev/null 2>&1 || status=$?
  if ((status != 0)); then
    echo "registration: regsvr32 ${flags[*]} $path failed with exit status $status"
    failed=1
  else
    echo "registration: regsvr32 ${flags[*]} $path"
  fi
done

# What regsvr32 did, seen in the registry: the manager's server is the built DLL, or gone.
manager='HKCR\CLSID\{71B156AB-6A14-413A-A7EC-2A4113998C13}\InprocServer32'
query=$(wine reg query "$manager" /ve </dev/null 2>/dev/null | tr -d '\r') && found=1 || found=0
dll=$(winepath -w "$dir/module/ExtensionInfo.dll" 2>/dev/null)
if [[ $action == register ]]; then
  if ((found == 0)) || ! grep -qiF "$dll" <<<"$query"; then
    echo "registration: $manager does not name $dll after registration"
    failed=1
  fi
elif ((found == 1)); then
  echo "registration: $manager is still present after unregistration"
  failed=1
fi
exit $failed
