#!/usr/bin/env bash
# Makes the source tarball dist/zvenocal-VERSION.tar.gz from the committed
# tree (git archive HEAD): only tracked files, under zvenocal-VERSION/, with
# the commit's time on every file, so one commit always gives the same bytes.
# Changes not committed are not in it; the script names them.
# DIST_DIR puts the tarball elsewhere. Prints the tarball's path.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in git gzip; do
  command -v "$tool" >/dev/null || {
    echo "dist: $tool is missing: apt-get install -y $tool" >&2
    exit 1
  }
done
# The tree itself must be the work tree: an unpacked tarball inside some
# other repository is not.
if ! git rev-parse --verify -q HEAD >/dev/null 2>&1 || [[ $(pwd -P) != "$(cd "$(git rev-parse --show-toplevel)" && pwd -P)" ]]; then
  echo "dist: $(pwd -P) is not a git work tree with a commit (scripts/dist.sh packs a clone)" >&2
  exit 1
fi
version=$(sed -n 's/^project(zvenocal VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || {
  echo "dist: no version in CMakeLists.txt's project()" >&2
  exit 1
}
dirty=$(git status --porcelain --untracked-files=normal)
if [[ -n $dirty ]]; then
  echo "dist: not in the tarball (not committed):" >&2
  sed 's/^/  /' <<<"$dirty" >&2
fi
out=${DIST_DIR:-dist}
mkdir -p "$out"
name=zvenocal-$version
tarball=$out/$name.tar.gz
git -c tar.umask=0022 archive --format=tar --prefix="$name/" HEAD | gzip -9n >"$tarball.tmp"
mv "$tarball.tmp" "$tarball"
chmod 644 "$tarball"
echo "$tarball"
