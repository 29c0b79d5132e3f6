#!/usr/bin/env bash
# Cross-builds the Windows console edition with Debian's mingw-w64 (x86-64,
# POSIX threads) into build-win/: zvenocal.exe, statically linked (it needs
# no DLL beside it, only the system's own), the unit tests built for Windows,
# and zvenocal-VERSION-win64.zip with the program, README, LICENSE and the
# licences of the run-times linked into it. Installs what it needs (as root,
# through apt-get): the cross compilers, GoogleTest's sources and wine, in
# which the tests run the Windows programs. zvenocal-design.exe comes along
# when the tree has the design helper.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --windows
out=build-win
version=$(sed -n 's/^project(zvenocal VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# No link-time optimisation: the cross compiler's optimiser warns falsely
# at the link of some tests (a string copy it thinks overflows), and the
# program gains little by it.
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZVENOCAL_BENCH=OFF -DZVENOCAL_LTO=OFF -DZVENOCAL_WERROR="${ZVENOCAL_WERROR:-ON}" >/dev/null
cmake --build "$out" -j "${JOBS:-8}" >/dev/null

programs=("$out/zvenocal.exe")
[[ -f "$out/zvenocal-design.exe" ]] && programs+=("$out/zvenocal-design.exe")

# Only the system's own DLLs: a user copies the one file and runs it.
system_dlls='^(KERNEL32|msvcrt|ADVAPI32|USER32|api-ms-win-[a-z0-9-]+)\.dll$'
for exe in "${programs[@]}"; do
  while read -r dll; do
    if ! [[ "$dll" =~ $system_dlls ]]; then
      echo "windows: $exe imports $dll, which is not a system DLL" >&2
      exit 1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done

# The zip: one folder, the files dated as the newest release, so the same
# sources give the same archive.
name=zvenocal-$version-win64
stage=$out/zip/$name
rm -rf "$out/zip" "$out/$name.zip"
mkdir -p "$stage/licenses"
cp "${programs[@]}" "$stage/"
cp README.md "$stage/README.md"
cp LICENSE "$stage/LICENSE.txt"
# libstdc++ and libgcc: the GCC licence with its run-time library exception;
# the start-up code, the C run-time's import libraries and winpthreads: the
# mingw-w64 licences.
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/gcc-runtime.txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licenses/mingw-w64.txt"
date=$(sed -n 's/^## \[\?[0-9.]*\]\? *[-—(]* *\([0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\}\).*/\1/p' CHANGELOG.md | head -n 1)
(
  cd "$out/zip"
  find "$name" -exec env TZ=UTC touch -d "${date:-2000-01-01} 00:00:00" {} +
  # -X: no extra fields (owners, access times), so only the bytes and the
  # date above count.
  find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -@ "../$name.zip"
)
rm -rf "$out/zip"

# A prefix of wine's own for the tests, made now so that they do not race to
# make it; no display is needed and none is asked for.
export WINEPREFIX=$PWD/$out/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  wine wineboot --init >/dev/null 2>&1 || true
  wineserver --wait || true
fi
echo "$PWD/$out/$name.zip ($(stat -c %s "$out/$name.zip") bytes)"
