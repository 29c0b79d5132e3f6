#!/usr/bin/env bash
# Builds everything and runs the default test suite (unit, end-to-end, the
# browser edition in headless Chromium and the replay of the fuzz corpora),
# builds and checks the Debian package unless PACKAGE=0 (scripts/package.sh:
# with cpack, and with dpkg-buildpackage from the source tarball, which runs
# the native suite once more, without the browser and sanitizer passes), then
# runs the suite under AddressSanitizer and UndefinedBehaviorSanitizer unless
# SANITIZE=0.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZVENOCAL_WERROR=ON -DZVENOCAL_STATIC_LIBC=ON >/dev/null
cmake --build build -j "$jobs"
# The browser edition, for its tests in headless Chromium (tests/web/).
scripts/web.sh --tests
# The Windows console edition, cross-built, for its tests under wine.
scripts/windows.sh
ctest --test-dir build --output-on-failure -j "$jobs"

# The Debian package, built and checked on its own (PACKAGE=0 skips it).
if [[ "${PACKAGE:-1}" != 0 ]]; then
  scripts/package.sh
fi

if [[ "${SANITIZE:-1}" != 0 ]]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZVENOCAL_SANITIZE=ON -DZVENOCAL_BENCH=OFF -DZVENOCAL_WERROR=ON >/dev/null
  cmake --build build-asan -j "$jobs"
  ZVENOCAL_SANITIZED=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi
