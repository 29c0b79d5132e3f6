#!/usr/bin/env bash
# The unit tests built for Windows (scripts/windows.sh), run under wine by
# their own ctest file: the arithmetic's x87 and software back-ends against
# each other, the number texts, the key table, the console, the run-time.
# Exit 77 (skipped) without the cross build or wine.
set -euo pipefail
build=$1
wine=${2:-}
if [[ -z "$wine" ]] || ! command -v "$wine" >/dev/null; then
  echo "SKIPPED: no wine on this machine"
  exit 77
fi
if [[ ! -f "$build/CTestTestfile.cmake" || ! -f "$build/tests/extended_diff_test.exe" ]]; then
  echo "SKIPPED: $build has no tests built for Windows (scripts/windows.sh)"
  exit 77
fi
export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# One server for all the tests, and wine's service processes, started with
# none of ctest's streams open (they would hold them open).
wineserver -p10 </dev/null >/dev/null 2>&1 || true
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
# A test that wine itself cuts short on a loaded machine (its server kills a
# process slow to go, the exit status lost) runs again, up to twice; these
# tests compute the same thing on every run, so a fault of theirs fails all
# three.
ctest --test-dir "$build" --output-on-failure -j "${WINE_JOBS:-4}" --repeat until-pass:3
