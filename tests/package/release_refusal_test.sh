#!/usr/bin/env bash
# scripts/release.sh refuses, before it builds anything, a tree with changes
# not committed (naming each file), a CHANGELOG.md whose newest entry is not
# the version of project(VERSION), and a tree that is no git work tree. It runs in a clone of the committed
# tree; without git or outside a git work tree (an unpacked source tarball)
# it reports itself skipped (77).
# Usage: release_refusal_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
if ! command -v git >/dev/null || ! git -C "$source_dir" rev-parse --verify -q HEAD >/dev/null 2>&1 ||
  [[ $(cd "$source_dir" && pwd -P) != "$(cd "$(git -C "$source_dir" rev-parse --show-toplevel)" && pwd -P)" ]]; then
  echo "SKIPPED: no git work tree at $source_dir"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
check() {
  if ! eval "$2"; then
    echo "FAIL: $1"
    failures=$((failures + 1))
  fi
}
clone=$tmp/clone
git clone -q --no-hardlinks "$source_dir" "$clone" || exit 1
# The clone has the committed tree; release.sh is the one under test.
cp "$source_dir/scripts/release.sh" "$clone/scripts/release.sh"
git -C "$clone" -c user.name=test -c user.email=test@zvenocal.invalid commit -q -a -m "release.sh under test" \
  --allow-empty
release() {
  (cd "$clone" && scripts/release.sh) >"$tmp/out" 2>&1
}

# A tree with a changed file and a new one.
echo "changed" >>"$clone/README.md"
echo "new" >"$clone/stray file.txt"
release
status=$?
check "a dirty tree: refused" '[[ $status -ne 0 ]]'
check "a dirty tree: the changed file named" 'grep -q "^ M README.md$" "$tmp/out"'
check "a dirty tree: the new file named" 'grep -q "^?? \"stray file.txt\"$" "$tmp/out"'
check "a dirty tree: nothing made" '[[ ! -e $clone/dist ]]'
git -C "$clone" checkout -q README.md
rm "$clone/stray file.txt"

# A version with no changelog entry of its own, committed.
sed -i 's/^project(zvenocal VERSION [0-9.]*/project(zvenocal VERSION 99.1/' "$clone/CMakeLists.txt"
git -C "$clone" -c user.name=test -c user.email=test@zvenocal.invalid commit -q -a -m "version 99.1"
release
status=$?
check "a changelog of another version: refused" '[[ $status -ne 0 ]]'
check "a changelog of another version: both versions named" \
  'grep -q "newest entry is .*project(VERSION) is 99.1" "$tmp/out"'
check "a changelog of another version: nothing made" '[[ ! -e $clone/dist ]]'

# A tree that is no git work tree (an unpacked source tarball).
mkdir -p "$tmp/plain/scripts"
cp "$source_dir/scripts/release.sh" "$tmp/plain/scripts/"
if ! git -C "$tmp/plain" rev-parse 2>/dev/null; then
  "$tmp/plain/scripts/release.sh" >"$tmp/out" 2>&1
  status=$?
  check "no git work tree: refused, and said so" '[[ $status -ne 0 ]] && grep -q "is not a git work tree" "$tmp/out"'
fi

((failures == 0)) || cat "$tmp/out"
((failures == 0)) && echo "all cases pass"
exit $((failures > 0))
