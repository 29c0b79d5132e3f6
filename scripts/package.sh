#!/usr/bin/env bash
# Builds the Debian package with Debian's hardening flags and checks it:
# lintian, the files and control fields, the stripped hardened binary, the
# changelog, copyright file and manual page; a variant-1 session of the
# packaged program, byte for byte; a second package run (the same bytes); a
# DESTDIR install (the same files). As root it also installs the package
# with dpkg -i, runs /usr/bin/zvenocal, asks `man -w zvenocal` and removes
# the package again; otherwise it says what it skipped.
#
# The build directory (PACKAGE_BUILD_DIR, default "build-deb/with spaces")
# has a blank in its name on purpose: every run shows that such paths work.
# It builds the program alone, without tests, warnings not taken as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --package

build=${PACKAGE_BUILD_DIR:-build-deb/with spaces}
version=$(sed -n 's/^project(zvenocal VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
deb="$build/zvenocal_${version}_${arch}.deb"
fixtures=tests/e2e/fixtures
# lintian infos that cannot be avoided (the README gives the reasons).
allowed_infos=(hardening-no-fortify-functions)

tmp=$(mktemp -d)
installed_here=0
cleanup() {
  if ((installed_here)); then dpkg -r zvenocal >/dev/null 2>&1 || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
  echo "package: FAILED: $*" >&2
  exit 1
}
ok() { echo "package: ok: $*"; }

# Debian's flags, as a Debian package build gets them. CMake reads no
# CPPFLAGS, so they go in front of the compiler flags; they are given on the
# command line so that a build directory configured earlier takes them too.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DZVENOCAL_TESTS=OFF -DZVENOCAL_BENCH=OFF \
  -DZVENOCAL_WERROR=OFF -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$build" --target package
[[ -f $deb ]] || fail "no $deb"
debs=("$build"/*.deb)
((${#debs[@]} == 1)) || fail "more than one package in $build: ${debs[*]}"
ok "built $deb"

# --- lintian: no errors, no warnings, only the infos listed above
lintian_out=$(lintian --display-info "$deb" 2>&1 | grep -v '^running with root privileges' || true)
echo "$lintian_out" | sed 's/^/lintian: /'
while IFS= read -r line; do
  [[ -z $line ]] && continue
  tag=$(awk '{print $3}' <<<"$line")
  if [[ $line == I:* ]] && printf '%s\n' "${allowed_infos[@]}" | grep -qxF "$tag"; then continue; fi
  fail "lintian: $line"
done <<<"$lintian_out"
ok "lintian"

# --- files: exactly these, with these modes and owners
expected_files="drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/zvenocal
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/zvenocal/
-rw-r--r-- root/root ./usr/share/doc/zvenocal/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/zvenocal/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/zvenocal.1.gz"
files=$(dpkg-deb -c "$deb" | awk '{print $1, $2, $6}')
[[ $files == "$expected_files" ]] || fail "files: $(diff <(echo "$expected_files") <(echo "$files"))"
ok "files"

# --- control fields
field() { dpkg-deb -f "$deb" "$1"; }
check_field() {
  local got
  got=$(field "$1")
  [[ $got == "$2" ]] || fail "$1 is '$got', not '$2'"
}
check_field Package zvenocal
check_field Version "$version"
check_field Architecture "$arch"
check_field Section hamradio
check_field Priority optional
check_field Maintainer "zvenocal authors <placeholder-address@zvenocal.invalid>"
[[ $(field Depends) == *"libc6 (>= "* ]] || fail "Depends has no libc6 version: $(field Depends)"
description=$(field Description)
[[ $(head -n 1 <<<"$description") == "T-network matching calculator for radio amateurs" ]] ||
  fail "short description: $(head -n 1 <<<"$description")"
(($(wc -l <<<"$description") >= 5)) || fail "long description too short"
ok "control fields"

# --- the binary: stripped, PIE, full RELRO, stack protector; every
# compilation had the fortify and stack-protector flags (the binary alone
# cannot show fortification when no call needs a checked variant)
root_dir="$tmp/extracted"
dpkg-deb -x "$deb" "$root_dir"
exe="$root_dir/usr/bin/zvenocal"
file_says=$(file -b "$exe")
[[ $file_says == *"pie executable"* ]] || fail "not PIE: $file_says"
[[ $file_says == *", stripped"* ]] || fail "not stripped: $file_says"
readelf -lW "$exe" | grep -q GNU_RELRO || fail "no RELRO"
readelf -dW "$exe" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "no BIND_NOW"
sections=$(readelf -SW "$exe")
grep -Eq ' \.(comment|debug_[a-z]+|symtab) ' <<<"$sections" && fail "sections left after stripping"
nm -D "$exe" | grep -q __stack_chk_fail || fail "no stack protector"
compiles=$(grep -c '"command"' "$build/compile_commands.json")
fortified=$(grep '"command"' "$build/compile_commands.json" | grep -- '-D_FORTIFY_SOURCE=' |
  grep -c -- '-fstack-protector-strong')
((compiles > 0 && fortified == compiles)) || fail "$fortified of $compiles compilations hardened"
ok "binary stripped and hardened ($file_says)"

# --- changelog, copyright, manual page
doc="$root_dir/usr/share/doc/zvenocal"
zcat "$doc/changelog.gz" >"$tmp/changelog"
[[ $(dpkg-parsechangelog -l "$tmp/changelog" -S Version) == "$version" ]] ||
  fail "the changelog's newest entry is not $version"
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright file not in the machine-readable format"
grep -q '^Copyright: 2026 the zvenocal authors$' "$doc/copyright" || fail "no copyright line"
zcat "$root_dir/usr/share/man/man1/zvenocal.1.gz" | cmp -s - docs/zvenocal.1 || fail "manual page differs"
grep -q "^\.TH ZVENOCAL 1 .*\"zvenocal $version\"" docs/zvenocal.1 || fail "manual page not of version $version"
[[ $(MANPATH="$root_dir/usr/share/man" man -w zvenocal) == "$root_dir/usr/share/man/man1/zvenocal.1.gz" ]] ||
  fail "man -w does not find the packaged manual page"
ok "changelog, copyright, manual page"

# A variant-1 session through redirected input, in the C locale (the
# program's own code-page-866 bytes), compared byte for byte.
session() {
  local status=0
  LC_ALL=C "$1" <"$fixtures/variant1_lf.txt" >"$tmp/session.out" 2>"$tmp/session.err" || status=$?
  ((status == 0)) || fail "$1 ended with status $status"
  cmp "$tmp/session.out" "$fixtures/variant1_c_locale.out" || fail "$1: the session's output differs"
  [[ ! -s $tmp/session.err ]] || fail "$1 wrote to standard error: $(cat "$tmp/session.err")"
}
session "$exe"
ok "variant-1 session of the extracted program"

# --- a second run in the same directory gives the same bytes
cp "$deb" "$tmp/first.deb"
cmake --build "$build" --target package >/dev/null
debs=("$build"/*.deb)
((${#debs[@]} == 1)) || fail "more than one package after the second run: ${debs[*]}"
cmp "$tmp/first.deb" "$deb" || fail "the second package run gave other bytes"
ok "second package run: the same bytes"

# --- a DESTDIR install gives the package's files, and nothing outside it
dest="$tmp/dest dir"
before=$(ls -d /usr/bin/zvenocal /usr/share/man/man1/zvenocal.1.gz /usr/share/doc/zvenocal 2>/dev/null || true)
DESTDIR="$dest" cmake --install "$build" --strip --prefix /usr >/dev/null
after=$(ls -d /usr/bin/zvenocal /usr/share/man/man1/zvenocal.1.gz /usr/share/doc/zvenocal 2>/dev/null || true)
[[ $before == "$after" ]] || fail "DESTDIR install wrote outside DESTDIR: $after"
installed=$(cd "$dest" && find . -type f | sort)
packaged=$(cd "$root_dir" && find . -type f | sort)
[[ $installed == "$packaged" ]] || fail "DESTDIR install: $(diff <(echo "$packaged") <(echo "$installed"))"
while IFS= read -r f; do cmp -s "$dest/$f" "$root_dir/$f" || fail "DESTDIR install: $f differs"; done <<<"$packaged"
while IFS= read -r f; do
  [[ -f $dest$f ]] || fail "DESTDIR install: $f of the install manifest is not under DESTDIR"
done <"$build/install_manifest.txt"
ok "DESTDIR install"

# --- as root: dpkg -i, the installed program, man -w, dpkg -r
if [[ $(id -u) -ne 0 ]]; then
  echo "package: skipped (not root): dpkg -i, the session of /usr/bin/zvenocal, man -w, dpkg -r"
  exit 0
fi
# Runs on one machine take turns, and dpkg waits for a package manager busy
# elsewhere rather than failing.
mkdir -p /run/lock
exec 9>/run/lock/zvenocal-package-check
flock -w 600 9 || fail "another package check holds the lock"
dpkg_status() { dpkg-query -W -f='${db:Status-Status}' zvenocal 2>/dev/null || true; }
if [[ -n $(dpkg_status) && $(dpkg_status) != not-installed ]] || [[ -e /usr/bin/zvenocal ]]; then
  echo "package: skipped (zvenocal is installed on this machine already, and stays as it is):" \
    "dpkg -i, the session of /usr/bin/zvenocal, man -w, dpkg -r"
  exit 0
fi
dpkg_waiting() {
  local tries=0
  until out=$(dpkg "$@" 2>&1); do
    if [[ $out == *"lock"* ]] && ((++tries < 60)); then
      sleep 2
      continue
    fi
    echo "$out" >&2
    return 1
  done
}
# The path-include options keep the manual page and the documents even
# where a dpkg configuration leaves such files out (slim container images).
installed_here=1
dpkg_waiting -i --path-include='/usr/share/man/man1/zvenocal.1.gz' --path-include='/usr/share/doc/zvenocal/*' \
  "$deb" || fail "dpkg -i"
session /usr/bin/zvenocal
[[ $(man -w zvenocal) == /usr/share/man/man1/zvenocal.1.gz ]] || fail "man -w zvenocal: $(man -w zvenocal 2>&1)"
ok "dpkg -i; session of /usr/bin/zvenocal; man -w zvenocal"
dpkg_waiting -r zvenocal || fail "dpkg -r"
installed_here=0
[[ -z $(dpkg_status) || $(dpkg_status) == not-installed ]] || fail "still there after dpkg -r: $(dpkg_status)"
for f in /usr/bin/zvenocal /usr/share/man/man1/zvenocal.1.gz /usr/share/doc/zvenocal; do
  [[ ! -e $f ]] || fail "$f left after dpkg -r"
done
ok "dpkg -r"
