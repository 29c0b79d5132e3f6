#!/usr/bin/env bash
# The Debian changelog and copyright file made from CHANGELOG.md and LICENSE
# (cmake/debian_docs.cmake): what it makes of good input, and that it stops,
# writing nothing, on input that would give a package a wrong changelog.
# Usage: debian_docs_test.sh CMAKE SOURCE_DIR
set -uo pipefail
cmake=$1
source_dir=$2
script="$source_dir/cmake/debian_docs.cmake"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
maintainer="zvenocal authors <placeholder-address@zvenocal.invalid>"

# make NAME VERSION: runs the script on $tmp/NAME.md into $tmp/NAME/;
# its status is the script's.
make() {
  mkdir -p "$tmp/$1"
  "$cmake" -DCHANGELOG_MD="$tmp/$1.md" -DLICENSE_FILE="$source_dir/LICENSE" -DPACKAGE=zvenocal \
    -DVERSION="$2" -DMAINTAINER="$maintainer" -DLINKED_RUNTIME="${3:-}" -DOUT_DIR="$tmp/$1" \
    -P "$script" >"$tmp/$1.log" 2>&1
}
check() {
  if ! eval "$2"; then
    echo "FAIL: $1"
    failures=$((failures + 1))
  fi
}

# Two releases; text with a semicolon, brackets and a paragraph that is no
# bullet; a continued bullet; no line end at the end of the file.
cat >"$tmp/good.md" <<'MD'
# Changelog

Words before the first release are not carried.

## 1.1 (2027-03-01)

- Two things; [one] and
  the other.

A paragraph of its own.
## 1.0 (2026-12-24)

* First release.
MD
printf "%s" "$(cat "$tmp/good.md")" >"$tmp/good.md.tmp" && mv "$tmp/good.md.tmp" "$tmp/good.md"
make good 1.1
check "good input is taken" '[[ $? -eq 0 ]]'
expected="zvenocal (1.1) unstable; urgency=medium

  * Two things; [one] and
    the other.

  A paragraph of its own.

 -- $maintainer  Mon, 01 Mar 2027 00:00:00 +0000

zvenocal (1.0) unstable; urgency=medium

  * First release.

 -- $maintainer  Thu, 24 Dec 2026 00:00:00 +0000"
check "the changelog of good input" '[[ $(cat "$tmp/good/changelog") == "$expected" ]]'
if command -v dpkg-parsechangelog >/dev/null; then
  check "dpkg-parsechangelog reads every entry" \
    '[[ $(dpkg-parsechangelog -l "$tmp/good/changelog" --format rfc822 --all | sed -n "s/^Version: //p" |
          tr "\n" " ") == "1.1 1.0 " ]]'
fi
check "the time stamp is the newest release's date" '[[ $(cat "$tmp/good/source_date_epoch") == 1803859200 ]]'
check "the newest release's date as text" '[[ $(cat "$tmp/good/release_date") == 2027-03-01 ]]'
check "the copyright file quotes the licence" \
  'grep -q "^Copyright: 2026 the zvenocal authors$" "$tmp/good/copyright" &&
   grep -q "^ \.$" "$tmp/good/copyright" && grep -q "^ SOFTWARE\.$" "$tmp/good/copyright"'
check "no linked-in run-time, no comment" '! grep -q "^Comment:" "$tmp/good/copyright"'
cp "$tmp/good.md" "$tmp/runtime.md"
make runtime 1.1 gcc-12-base
check "a linked-in run-time is named" 'grep -q "/usr/share/doc/gcc-12-base/copyright" "$tmp/runtime/copyright"'
check "the program it is linked into, by default the package's" \
  'grep -qx "Comment: /usr/bin/zvenocal has" "$tmp/runtime/copyright" &&
   grep -qx " GCC.s C++ run-time (libstdc++, libgcc) linked in\." "$tmp/runtime/copyright"'
cp "$tmp/good.md" "$tmp/two.md"
mkdir -p "$tmp/two"
"$cmake" -DCHANGELOG_MD="$tmp/two.md" -DLICENSE_FILE="$source_dir/LICENSE" -DPACKAGE=zvenocal -DVERSION=1.1 \
  -DMAINTAINER="$maintainer" -DLINKED_RUNTIME=gcc-12-base "-DLINKED_PROGRAMS=zvenocal;zvenocal-design" \
  -DOUT_DIR="$tmp/two" -P "$script" >"$tmp/two.log" 2>&1
check "two programs with the run-time linked in" \
  'grep -qx "Comment: /usr/bin/zvenocal and /usr/bin/zvenocal-design have" "$tmp/two/copyright"'
cp "$tmp/good.md" "$tmp/unowned.md"
make unowned 1.1 -
check "a linked-in run-time of no known package" \
  'grep -q "^Comment: /usr/bin/zvenocal has$" "$tmp/unowned/copyright" &&
   grep -q "come with the compiler\.$" "$tmp/unowned/copyright" && ! grep -q /usr/share/doc "$tmp/unowned/copyright"'

# The manual page's .TH line takes the version and the release's date; the
# rest of the page stays as it is. A page without that line stops the build.
man_page() {
  rm -f "$tmp/page.out"
  "$cmake" -DPAGE="$tmp/page.1" -DVERSION="$1" -DDATE_FILE="$tmp/good/release_date" -DOUT="$tmp/page.out" \
    -P "$source_dir/cmake/man_page.cmake" >"$tmp/man.log" 2>&1
}
man_cases=(
  '.TH ZVENOCAL 1 2026-12-24 "zvenocal 1.0" "User Commands"|.TH ZVENOCAL 1 2027-03-01 "zvenocal 1.1" "User Commands"'
  '.TH ZVENOCAL-DESIGN 1 "December 2026" "zvenocal 0.9"|.TH ZVENOCAL-DESIGN 1 2027-03-01 "zvenocal 1.1"'
)
for c in "${man_cases[@]}"; do
  IFS='|' read -r th want <<<"$c"
  printf '.\\" a comment\n%s\n.SH NAME\nx \\- y\n' "$th" >"$tmp/page.1"
  man_page 1.1
  check "man page: '$th' is made '$want'" \
    '[[ $(sed -n 2p "$tmp/page.out") == "$want" ]] && diff <(sed 2d "$tmp/page.1") <(sed 2d "$tmp/page.out") >/dev/null'
done
printf '.SH NAME\nx \\- y\n' >"$tmp/page.1"
man_page 1.1
status=$?
check "man page without .TH: stops, writes nothing" '[[ $status -ne 0 && ! -e $tmp/page.out && ! -e $tmp/page.out.tmp ]]'

# Input that must stop the build: case name, version asked for, text.
bad_cases=(
  "older newest entry|1.2|## 1.1 (2027-03-01)\n\n- x\n"
  "no release at all|1.0|# Changelog\n\nNothing yet.\n"
  "heading without a date|1.0|## 1.0\n\n- x\n"
  "date that is none|1.0|## 1.0 (2026-13-01)\n\n- x\n"
  "release without entries|1.0|## 1.0 (2026-12-24)\n\n## 0.9 (2026-01-01)\n\n- x\n"
  "line too long for the changelog|1.0|## 1.0 (2026-12-24)\n\n- $(printf 'x%.0s' {1..77})\n"
)
for c in "${bad_cases[@]}"; do
  IFS='|' read -r name version text <<<"$c"
  printf "$text" >"$tmp/bad.md"
  rm -rf "$tmp/bad"
  make bad "$version"
  status=$?
  check "$name: stops" '[[ $status -ne 0 ]]'
  check "$name: writes nothing" '[[ -z $(ls -A "$tmp/bad") ]]'
done

((failures == 0)) && echo "all cases pass"
exit $((failures > 0))
