#!/usr/bin/env bash
# Builds the Debian package with Debian's hardening flags and checks it:
# lintian, the files and control fields, the stripped hardened binary, the
# changelog, copyright file and manual page; a variant-1 session of the
# packaged program, byte for byte; package runs under the umasks 002 and 077
# (the same bytes); a second build directory with blanks and non-ASCII
# letters in its name (the same Build ID); a DESTDIR install (the same files);
# the run-time kept shared, and a clang build (the fields and copyright file
# follow what was linked); dpkg-buildpackage -us -uc -b in the unpacked
# source tarball (it runs the native tests; the same files, fields and Build
# ID; DEBHELPER=0 skips it). As root it also installs the package with dpkg -i,
# runs /usr/bin/zvenocal, asks `man -w zvenocal` and removes the package
# again; otherwise it says what it skipped.
#
# The build directory (PACKAGE_BUILD_DIR, default "build-deb/with spaces")
# has a blank in its name on purpose: every run shows that such paths work.
# It builds the program alone, without tests, warnings not taken as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --package
# The tools, named with the Debian package that brings them when one is
# missing (deps.sh installs them as root, names them otherwise).
for t in dpkg-buildpackage:dpkg-dev dh:debhelper lintian:lintian mandoc:mandoc groff:groff man:man-db file:file; do
  command -v "${t%%:*}" >/dev/null || {
    echo "package: FAILED: ${t%%:*} is missing: apt-get install -y ${t##*:}" >&2
    exit 1
  }
done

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
# CPPFLAGS, so they follow the compiler flags, as debhelper puts them; they
# are given on the command line so that a build directory configured earlier
# takes them too.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DZVENOCAL_TESTS=OFF -DZVENOCAL_BENCH=OFF \
    -DZVENOCAL_WERROR=OFF -DCMAKE_C_FLAGS="$CFLAGS $CPPFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" "$@" >/dev/null
}
configure "$build"
(umask 022 && cmake --build "$build" --target package)
[[ -f $deb ]] || fail "no $deb"
debs=("$build"/*.deb)
((${#debs[@]} == 1)) || fail "more than one package in $build: ${debs[*]}"
ok "built $deb"

# --- lintian: no errors, no warnings, only the infos listed above
lintian_tags() {
  local lintian_out line tag
  lintian_out=$(lintian --display-info "$1" 2>&1 | grep -v '^running with root privileges' || true)
  echo "$lintian_out" | sed "s|^|lintian ($1): |"
  while IFS= read -r line; do
    [[ -z $line ]] && continue
    tag=$(awk '{print $3}' <<<"$line")
    if [[ $line == I:* ]] && printf '%s\n' "${allowed_infos[@]}" | grep -qxF "$tag"; then continue; fi
    fail "lintian ($1): $line"
  done <<<"$lintian_out"
}
lintian_tags "$deb"
ok "lintian"

# --- files: exactly these, with these modes and owners; the design tool and
# its manual page where it is built
design=0
[[ -x $build/zvenocal-design && -f docs/zvenocal-design.1 ]] && design=1
expected_files() {
  echo "drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/zvenocal"
  ((design)) && echo "-rwxr-xr-x root/root ./usr/bin/zvenocal-design"
  echo "drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/zvenocal/
-rw-r--r-- root/root ./usr/share/doc/zvenocal/README.md
-rw-r--r-- root/root ./usr/share/doc/zvenocal/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/zvenocal/copyright
-rw-r--r-- root/root ./usr/share/doc/zvenocal/keys.md"
  # The lintian override for the Static-Built-Using field (see below).
  [[ $1 == static ]] && echo "drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/zvenocal"
  echo "drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/"
  # In the archive's order: "-" sorts before ".".
  ((design)) && echo "-rw-r--r-- root/root ./usr/share/man/man1/zvenocal-design.1.gz"
  echo "-rw-r--r-- root/root ./usr/share/man/man1/zvenocal.1.gz"
  return 0
}
check_files() {
  local files
  files=$(dpkg-deb -c "$1" | awk '{print $1, $2, $6}')
  [[ $files == "$(expected_files "$2")" ]] ||
    fail "files of $1: $(diff <(expected_files "$2") <(echo "$files"))"
}
check_files "$deb" static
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
# The C++ run-time is linked in: the program needs no libstdc++, and
# Static-Built-Using names the source package of the libstdc++.a the
# compiler links (as dpkg knows it), the copyright file the run-time's terms.
runtime_source() {
  local a
  a=$(readlink -f "$("$1" -print-file-name=libstdc++.a)")
  dpkg-query -W -f='${source:Package} (= ${source:Version})' "$(dpkg-query -S "$a" | sed 's/[:,].*//')"
}
check_static_runtime() {
  local deb=$1 cxx=$2 root=$tmp/static-check
  [[ $(dpkg-deb -f "$deb" Static-Built-Using) == "$(runtime_source "$cxx")" ]] ||
    fail "$deb: Static-Built-Using is '$(dpkg-deb -f "$deb" Static-Built-Using)', not '$(runtime_source "$cxx")'"
  [[ $(dpkg-deb -f "$deb" Depends) != *libstdc++* ]] || fail "$deb depends on libstdc++: $(dpkg-deb -f "$deb" Depends)"
  rm -rf "$root"
  dpkg-deb -x "$deb" "$root"
  local programs=() p
  for p in "$root"/usr/bin/*; do
    readelf -dW "$p" | grep -q 'NEEDED.*libstdc++' && fail "$deb: ${p#"$root"} needs libstdc++.so"
    programs+=("${p#"$root"}")
  done
  local have="${programs[0]} has"
  ((${#programs[@]} == 2)) && have="${programs[0]} and ${programs[1]} have"
  grep -qx "Comment: $have" "$root/usr/share/doc/zvenocal/copyright" &&
    grep -qx " GCC's C++ run-time (libstdc++, libgcc) linked in\." "$root/usr/share/doc/zvenocal/copyright" ||
    fail "$deb: the copyright file does not name the linked-in run-time and its programs"
  grep -q "^ /usr/share/doc/gcc-[0-9]*-base/copyright\.$" "$root/usr/share/doc/zvenocal/copyright" ||
    fail "$deb: the copyright file does not say where the run-time's terms are"
}
cache_compiler() { sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$1/CMakeCache.txt"; }
check_static_runtime "$deb" "$(cache_compiler "$build")"
ok "control fields; the C++ run-time linked in: $(field Static-Built-Using)"

# --- the programs: stripped, PIE, full RELRO, stack protector; every
# compilation had the fortify and stack-protector flags (a binary alone
# cannot show fortification when no call needs a checked variant)
root_dir="$tmp/extracted"
dpkg-deb -x "$deb" "$root_dir"
exe="$root_dir/usr/bin/zvenocal"
for program in "$root_dir"/usr/bin/*; do
  name=${program#"$root_dir"}
  file_says=$(file -b "$program")
  [[ $file_says == *"pie executable"* ]] || fail "$name: not PIE: $file_says"
  [[ $file_says == *", stripped"* ]] || fail "$name: not stripped: $file_says"
  readelf -lW "$program" | grep -q GNU_RELRO || fail "$name: no RELRO"
  readelf -dW "$program" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || fail "$name: no BIND_NOW"
  sections=$(readelf -SW "$program")
  grep -Eq ' \.(comment|debug_[a-z]+|symtab) ' <<<"$sections" && fail "$name: sections left after stripping"
  nm -D "$program" | grep -q __stack_chk_fail || fail "$name: no stack protector"
done
file_says=$(file -b "$exe")
compiles=$(grep -c '"command"' "$build/compile_commands.json")
fortified=$(grep '"command"' "$build/compile_commands.json" | grep -- '-D_FORTIFY_SOURCE=' |
  grep -c -- '-fstack-protector-strong')
((compiles > 0 && fortified == compiles)) || fail "$fortified of $compiles compilations hardened"
ok "programs stripped and hardened ($(cd "$root_dir/usr/bin" && echo *); zvenocal: $file_says)"

# --- changelog, copyright, manual page
doc="$root_dir/usr/share/doc/zvenocal"
zcat "$doc/changelog.gz" >"$tmp/changelog"
[[ $(dpkg-parsechangelog -l "$tmp/changelog" -S Version) == "$version" ]] ||
  fail "the changelog's newest entry is not $version"
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright file not in the machine-readable format"
grep -q '^Copyright: 2026 the zvenocal authors$' "$doc/copyright" || fail "no copyright line"
for f in README.md docs/keys.md; do
  cmp -s "$f" "$doc/$(basename "$f")" || fail "$f is not installed as it is"
done
# The manual pages: the page in docs/ but for the .TH line, which has the
# version and the date of the newest release; clean for mandoc's and groff's
# checks, and for man in the C locale (no glyph missing); no line over 79
# bytes.
release_date=$(sed -n 's/^## [^ ]* (\(.*\))$/\1/p' CHANGELOG.md | head -n 1)
pages=(zvenocal)
((design)) && pages+=(zvenocal-design)
for page in "${pages[@]}"; do
  packaged_page="$root_dir/usr/share/man/man1/$page.1.gz"
  zcat "$packaged_page" >"$tmp/$page.1"
  th=$(grep '^\.TH ' "$tmp/$page.1")
  [[ $th == ".TH ${page^^} 1 $release_date \"zvenocal $version\""* ]] ||
    fail "$page.1: '$th' is not of version $version and date $release_date"
  diff <(grep -v '^\.TH ' "docs/$page.1") <(grep -v '^\.TH ' "$tmp/$page.1") >/dev/null ||
    fail "$page.1: the packaged page differs from docs/$page.1 beyond its .TH line"
  mandoc -Tlint "$tmp/$page.1" || fail "$page.1: mandoc -Tlint"
  warnings=$(groff -man -ww -z "$tmp/$page.1" 2>&1) && [[ -z $warnings ]] || fail "$page.1: groff: $warnings"
  warnings=$(LC_ALL=C MANPATH="$root_dir/usr/share/man" man --warnings "$page" 2>&1 >/dev/null) &&
    [[ -z $warnings ]] || fail "$page.1: LC_ALL=C man --warnings: $warnings"
  long=$(awk 'length > 79 {print FNR": "length" bytes"}' "docs/$page.1")
  [[ -z $long ]] || fail "docs/$page.1: lines too long: $long"
  [[ $(MANPATH="$root_dir/usr/share/man" man -w "$page") == "$packaged_page" ]] ||
    fail "man -w does not find the packaged manual page $page"
done
ok "changelog, copyright, documents, manual page"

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

# --- more runs in the same directory, under other umasks, give the same
# bytes, the files the same modes
cp "$deb" "$tmp/first.deb"
for mask in 002 077; do
  (umask $mask && cmake --build "$build" --target package >/dev/null)
  debs=("$build"/*.deb)
  ((${#debs[@]} == 1)) || fail "more than one package after the run under umask $mask: ${debs[*]}"
  cmp "$tmp/first.deb" "$deb" || fail "the package run under umask $mask gave other bytes"
  [[ $(stat -c %a "$deb") == 644 ]] || fail "umask $mask: the package file has mode $(stat -c %a "$deb")"
done
ok "package runs under umask 022, 002 and 077: the same bytes"

# --- the same program from a build directory of another name, with blanks
# and letters outside ASCII in it
other="build-deb/zweite Ordnung, ä ж"
configure "$other"
cmake --build "$other" --target zvenocal >/dev/null
build_id() { readelf -nW "$1" | sed -n 's/.*Build ID: //p'; }
[[ -n $(build_id "$build/zvenocal") && $(build_id "$build/zvenocal") == $(build_id "$other/zvenocal") ]] ||
  fail "Build IDs differ: $build: $(build_id "$build/zvenocal"), $other: $(build_id "$other/zvenocal")"
ok "the same Build ID from \"$other\": $(build_id "$other/zvenocal")"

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

# --- the C++ run-time kept shared: no Static-Built-Using, a dependency on
# libstdc++6, no word of the run-time in the copyright file, no override
shared="build-deb/shared run-time"
configure "$shared" -DZVENOCAL_STATIC_RUNTIME=OFF
cmake --build "$shared" --target package >/dev/null
shared_deb="$shared/zvenocal_${version}_${arch}.deb"
[[ -z $(dpkg-deb -f "$shared_deb" Static-Built-Using) ]] || fail "shared run-time: Static-Built-Using is set"
[[ $(dpkg-deb -f "$shared_deb" Depends) == *libstdc++6* ]] ||
  fail "shared run-time: Depends has no libstdc++6: $(dpkg-deb -f "$shared_deb" Depends)"
dpkg-deb --fsys-tarfile "$shared_deb" | tar -xO ./usr/share/doc/zvenocal/copyright | grep -q '^Comment:' &&
  fail "shared run-time: the copyright file names a linked-in run-time"
rm -rf "$tmp/shared"
dpkg-deb -x "$shared_deb" "$tmp/shared"
for p in "$tmp/shared"/usr/bin/*; do
  readelf -dW "$p" | grep -q 'NEEDED.*libstdc++' || fail "shared run-time: ${p#"$tmp/shared"} has it linked in"
done
check_files "$shared_deb" shared
lintian_tags "$shared_deb"
ok "shared run-time: $(dpkg-deb -f "$shared_deb" Depends)"

# --- clang links GCC's run-time too, and the package says so
if command -v clang++ >/dev/null; then
  with_clang="build-deb/clang"
  CC=clang CXX=clang++ configure "$with_clang"
  cmake --build "$with_clang" --target package >/dev/null
  clang_deb="$with_clang/zvenocal_${version}_${arch}.deb"
  check_static_runtime "$clang_deb" "$(cache_compiler "$with_clang")"
  check_files "$clang_deb" static
  lintian_tags "$clang_deb"
  ok "clang: $(dpkg-deb -f "$clang_deb" Static-Built-Using)"
else
  echo "package: skipped (no clang++): the clang build's package"
fi

# --- debhelper: dpkg-buildpackage -us -uc -b in the unpacked source tarball
# (scripts/dist.sh: the committed files alone) builds the package and runs
# the native test suite; its package is lintian-clean and holds the same
# files, fields and program (the same Build ID) as the one above.
if [[ ${DEBHELPER:-1} == 0 ]]; then
  echo "package: skipped (DEBHELPER=0): dpkg-buildpackage"
else
  dh_dir="$tmp/debhelper"
  mkdir -p "$dh_dir"
  DIST_DIR="$tmp/dist" scripts/dist.sh >/dev/null
  tar -xzf "$tmp/dist/zvenocal-$version.tar.gz" -C "$dh_dir"
  start=$(date +%s)
  if ! (cd "$dh_dir/zvenocal-$version" &&
    DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b >"$tmp/dpkg-buildpackage.log" 2>&1); then
    tail -n 40 "$tmp/dpkg-buildpackage.log" >&2
    fail "dpkg-buildpackage -us -uc -b"
  fi
  seconds=$(($(date +%s) - start))
  grep -q '^100% tests passed' "$tmp/dpkg-buildpackage.log" || fail "dpkg-buildpackage ran no tests"
  tests_line=$(grep '^100% tests passed' "$tmp/dpkg-buildpackage.log")
  dh_deb="$dh_dir/zvenocal_${version}_${arch}.deb"
  debs=("$dh_dir"/*.deb)
  ((${#debs[@]} == 1)) || fail "dpkg-buildpackage made more than one package: ${debs[*]}"
  lintian_tags "$dh_deb"
  # dpkg-deb lists the root directory of debhelper's package, cpack's not.
  diff <(dpkg-deb -c "$deb" | awk '$6 != "./" {print $1, $2, $6}') \
    <(dpkg-deb -c "$dh_deb" | awk '$6 != "./" {print $1, $2, $6}') >/dev/null ||
    fail "debhelper's package holds other files: $(diff <(dpkg-deb -c "$deb" | awk '{print $6}') \
      <(dpkg-deb -c "$dh_deb" | awk '$6 != "./" {print $6}'))"
  for f in Package Version Architecture Maintainer Depends Static-Built-Using Section Priority Description; do
    [[ $(dpkg-deb -f "$deb" "$f") == "$(dpkg-deb -f "$dh_deb" "$f")" ]] ||
      fail "debhelper's package: $f is '$(dpkg-deb -f "$dh_deb" "$f")', not '$(dpkg-deb -f "$deb" "$f")'"
  done
  dh_root="$tmp/dh-extracted"
  dpkg-deb -x "$dh_deb" "$dh_root"
  while IFS= read -r f; do
    [[ $f == ./usr/bin/* ]] && continue
    cmp -s "$root_dir/$f" "$dh_root/$f" || fail "debhelper's package: $f differs"
  done < <(cd "$root_dir" && find . -type f)
  [[ $(build_id "$dh_root/usr/bin/zvenocal") == $(build_id "$exe") ]] ||
    fail "debhelper's program has another Build ID: $(build_id "$dh_root/usr/bin/zvenocal")"
  ok "dpkg-buildpackage -us -uc -b in ${seconds} s ($tests_line): the same files, fields and Build ID"
  # scripts/release.sh takes this package.
  if [[ -n ${PACKAGE_DEB_OUT:-} ]]; then
    cp "$dh_deb" "$PACKAGE_DEB_OUT/"
  fi
fi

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
