#!/usr/bin/env bash
# Sets up a fresh machine, builds the launchers, zrpack and the demo installer,
# packs the installer with the payload in demo/payload into a Setup, and runs
# it: the Windows Setup.exe under wine, then the native launcher. Shows what
# each installed.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/bootstrap.sh

build=${ZR_BUILD_DIR:-build}  # the build tree test.sh uses too

echo "== building"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZR_WERROR=ON >/dev/null
cmake --build "$build" --target zrpack setup ZRDemoInstaller windows_build -- -j2 >/dev/null
zrpack=$build/tools/zrpack/zrpack
run=$build/demo-run
rm -rf "$run"
mkdir -p "$run/windows" "$run/native"

show_installed() {  # directory the Setup ran in
  echo "-- installed files:"
  (cd "$1/ZRDemo" && find . -type f -print0 | sort -z | xargs -0 ls -l)
  echo "-- install.log:"
  cat "$1/ZRDemo/install.log"
  diff -r --exclude=install.log demo/payload "$1/ZRDemo" && echo "-- identical to demo/payload"
}

echo "== Windows: packing the demo installer into Setup.exe (the files with LZM, the installer with LH5)"
"$zrpack" setup --installer "$build/windows/demo/ZRDemoInstaller.exe" -o "$run/windows/Setup.exe" --method LZM demo/payload=
"$zrpack" list "$run/windows/Setup.exe"
echo "== Windows: running Setup.exe under wine"
export WINEPREFIX="$PWD/$build/wine-demo" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
(cd "$run/windows" && wine Setup.exe) >/dev/null
show_installed "$run/windows"

echo "== native: packing the demo installer into a Setup for the POSIX launcher"
"$zrpack" setup --installer "$build/demo/ZRDemoInstaller" --stub "$build/setup/setup" -o "$run/native/setup" \
  --quiet demo/payload=
echo "== native: running it"
(cd "$run/native" && ./setup) >/dev/null
show_installed "$run/native"
