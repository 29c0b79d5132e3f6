#!/usr/bin/env bash
# Makes a release in dist/ from the committed tree:
#   zvenocal-VERSION.tar.gz        the source tarball (scripts/dist.sh)
#   zvenocal_VERSION_ARCH.deb      the Debian package, built by
#                                  dpkg-buildpackage from that tarball and
#                                  checked with the rest by scripts/package.sh
#   zvenocal-web-VERSION.zip       the browser edition's site (scripts/web.sh)
#   zvenocal-VERSION-win64.zip     the Windows edition (scripts/windows.sh, its
#                                  zip files in build-win/), where it exists
#   SHA256SUMS                     the sums of all of them
# It refuses a tree with changes not committed, and names them, since the
# archives must be made of exactly one commit; and a CHANGELOG.md whose
# newest entry is not the version of project(VERSION).
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "release: $*" >&2
  exit 1
}

if ! git rev-parse --verify -q HEAD >/dev/null 2>&1 || [[ $(pwd -P) != "$(cd "$(git rev-parse --show-toplevel)" && pwd -P)" ]]; then
  fail "$(pwd -P) is not a git work tree with a commit (a release is made from a clone)"
fi
dirty=$(git status --porcelain --untracked-files=normal)
[[ -z $dirty ]] || fail "the tree has changes not committed; commit or remove them first:
$dirty"

version=$(sed -n 's/^project(zvenocal VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || fail "no version in CMakeLists.txt's project()"
newest=$(sed -n 's/^## \([^ ]*\) (.*)$/\1/p' CHANGELOG.md | head -n 1)
[[ $newest == "$version" ]] ||
  fail "CHANGELOG.md's newest entry is '$newest', project(VERSION) is $version; add an entry '## $version (YYYY-MM-DD)'"
# Every tool the release needs, with the Debian package that brings it.
tools=(git:git gzip:gzip sha256sum:coreutils zip:zip dpkg-buildpackage:dpkg-dev dh:debhelper lintian:lintian
  mandoc:mandoc groff:groff man:man-db file:file cmake:cmake ninja:ninja-build)
if [[ $(id -u) -eq 0 ]]; then
  scripts/deps.sh --package
  command -v zip >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y zip >/dev/null
fi
missing=()
packages=()
for t in "${tools[@]}"; do
  if ! command -v "${t%%:*}" >/dev/null; then
    missing+=("${t%%:*} (Debian package ${t##*:})")
    packages+=("${t##*:}")
  fi
done
((${#missing[@]} == 0)) || fail "missing: ${missing[*]}; install them with: apt-get install -y ${packages[*]}"

arch=$(dpkg --print-architecture)

out=dist
rm -rf "$out"
mkdir -p "$out"
files=()

# The source tarball.
scripts/dist.sh >/dev/null
files+=("zvenocal-$version.tar.gz")

# The Debian package: scripts/package.sh builds it with dpkg-buildpackage
# from the same tarball, runs the tests and checks it.
PACKAGE_DEB_OUT="$PWD/$out" scripts/package.sh
[[ -f $out/zvenocal_${version}_${arch}.deb ]] || fail "scripts/package.sh left no zvenocal_${version}_${arch}.deb"
files+=("zvenocal_${version}_${arch}.deb")

# The browser edition's site, every file with the release's date, in a
# fixed order, so that one commit gives the same zip.
scripts/web.sh >/dev/null
epoch=$(git log -1 --format=%ct)
site_dir=$(mktemp -d)
trap 'rm -rf "$site_dir"' EXIT
web_name=zvenocal-web-$version
cp -r build-web/site "$site_dir/$web_name"
chmod -R u=rwX,go=rX "$site_dir/$web_name"
find "$site_dir/$web_name" -exec touch -h -d "@$epoch" {} +
(cd "$site_dir" && find "$web_name" | LC_ALL=C sort | TZ=UTC zip -X -q -D "$web_name.zip" -@)
cp "$site_dir/$web_name.zip" "$out/"
files+=("$web_name.zip")

# The Windows edition, where its build script has landed.
if [[ -x scripts/windows.sh ]]; then
  scripts/windows.sh
  shopt -s nullglob
  win_zips=(build-win/*.zip)
  shopt -u nullglob
  ((${#win_zips[@]} > 0)) || fail "scripts/windows.sh left no zip in build-win/"
  for z in "${win_zips[@]}"; do
    name=$(basename "$z")
    [[ $name == *"$version"* ]] || name=${name%.zip}-$version.zip
    cp "$z" "$out/$name"
    files+=("$name")
  done
else
  echo "release: no scripts/windows.sh: no Windows zip"
fi

chmod 644 "$out"/*
(cd "$out" && sha256sum "${files[@]}" >SHA256SUMS)
echo "release $version in $out/:"
(cd "$out" && ls -l "${files[@]}" SHA256SUMS)
