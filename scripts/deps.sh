#!/usr/bin/env bash
# Installs (as root, through apt-get) or checks the Debian packages the build
# and the tests need. Safe to run again: installs only what is missing.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev)
# --test: the test tools; --package: the package checks; --web: the browser
# edition's build (scripts/web.sh); --browser: the browser its tests run in;
# --windows: the Windows console edition's cross build and wine to run it
# (scripts/windows.sh), and GoogleTest's sources for its tests.
for arg in "$@"; do
  case "$arg" in
    --test) packages+=(clang libclang-rt-dev ngspice dpkg-dev lintian file man-db mandoc groff debhelper python3 locales strace) ;;
    # With debian/control's test dependencies, for dpkg-buildpackage.
    --package) packages+=(dpkg-dev lintian file man-db mandoc groff debhelper clang ngspice pkgconf python3) ;;
    --web)
      packages+=(emscripten fonts-dejavu-core fontconfig fonttools)
      # npm for xterm.js; a Node.js that brings its own npm needs no package.
      command -v npm >/dev/null || packages+=(npm)
      ;;
    --browser) packages+=(chromium) ;;
    --windows) packages+=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev googletest wine64 wine zip) ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
