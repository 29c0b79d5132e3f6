#!/usr/bin/env bash
# Builds the browser edition into build-web/site/: index.html, the program
# (zvenocal.js, the WebAssembly inside it), xterm.js, the font cut to the
# glyphs the screen shows, the icons, the web app manifest and the service
# worker that keeps an offline copy. Everything the page uses is in that
# folder; it works opened from the file and from any static web host.
# Installs what it needs: Debian's emscripten, the DejaVu fonts and fonttools
# (as root, through apt-get), xterm.js from npm. With --tests also what the
# browser tests need: Debian's chromium, puppeteer-core.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=build-web
site=$out/site
with_tests=0
[[ "${1:-}" == "--tests" ]] && with_tests=1
if ((with_tests)); then
  scripts/deps.sh --web --browser
else
  scripts/deps.sh --web
fi

# Debian's emscripten under this Node needs the system's Node modules and
# the old fetch.
export NODE_PATH=/usr/share/nodejs
export NODE_OPTIONS="${NODE_OPTIONS:+$NODE_OPTIONS }--no-experimental-fetch"

# npm packages at the versions named in the tree, installed once.
npm_want=("@xterm/xterm@$(cat platform/web/xterm.version)" "uplot@$(cat platform/web/uplot.version)")
((with_tests)) && npm_want+=("puppeteer-core@$(cat tests/web/puppeteer.version)")
npm_missing=()
for p in "${npm_want[@]}"; do
  name=${p%@*}
  version=${p##*@}
  have=$(node -p "try { require('./$out/npm/node_modules/$name/package.json').version } catch { '' }")
  [[ "$have" == "$version" ]] || npm_missing+=("$p")
done
if ((${#npm_missing[@]})); then
  mkdir -p "$out/npm"
  [[ -f "$out/npm/package.json" ]] || echo '{"private": true}' >"$out/npm/package.json"
  npm install --prefix "$out/npm" --no-audit --no-fund --loglevel=error "${npm_missing[@]}" >/dev/null
fi

emcmake cmake -S . -B "$out/wasm" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DZVENOCAL_TESTS=OFF \
  -DZVENOCAL_BENCH=OFF -DZVENOCAL_WERROR="${ZVENOCAL_WERROR:-ON}" >/dev/null 2>&1
cmake --build "$out/wasm" -j "$(nproc)" >/dev/null

font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
node platform/web/check_font.mjs "$font"

rm -rf "$site"
mkdir -p "$site/licenses"
cp platform/web/page/page.js platform/web/page/page.css platform/web/page/manifest.webmanifest "$site/"
# The footer shows the version of project(VERSION).
version=$(sed -n 's/^project(zvenocal VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
sed "s|<span id=\"version\"></span>|<span id=\"version\">$version</span>|" platform/web/page/index.html >"$site/index.html"
grep -q "<span id=\"version\">$version</span>" "$site/index.html" || {
  echo "web: no <span id=\"version\"></span> in platform/web/page/index.html for the version" >&2
  exit 1
}
cp "$out/wasm/zvenocal.js" "$site/"
xterm=$out/npm/node_modules/@xterm/xterm
cp "$xterm/lib/xterm.js" "$xterm/css/xterm.css" "$site/"
cp "$xterm/LICENSE" "$site/licenses/xterm.js.txt"
# The design view: its own module beside the program's, its panel, uPlot.
cp "$out/wasm/zvdesign.js" platform/web/page/design.js platform/web/page/design.css "$site/"
uplot=$out/npm/node_modules/uplot
cp "$uplot/dist/uPlot.iife.min.js" "$uplot/dist/uPlot.min.css" "$site/"
cp "$uplot/LICENSE" "$site/licenses/uplot.txt"
cp /usr/share/doc/fonts-dejavu-core/copyright "$site/licenses/dejavu-fonts.txt"
cp LICENSE "$site/licenses/zvenocal.txt" 2>/dev/null || true
node platform/web/make_icons.mjs "$site"
# The font cut to the glyphs of code page 866 (what the screen and the
# page's panes show), checked again after the cut, inside the style sheet:
# a page opened from a file may not load a font file beside it.
pyftsubset "$font" --unicodes="$(node platform/web/check_font.mjs --list)" --flavor=woff \
  --output-file="$out/font.woff" 2>/dev/null
node platform/web/check_font.mjs "$out/font.woff" >/dev/null
{
  printf '@font-face {\n  font-family: "DejaVu Sans Mono ZV";\n  src: url(data:font/woff;base64,'
  base64 -w0 "$out/font.woff"
  printf ') format("woff");\n}\n'
} >"$site/font.css"
# The service worker last: its version is a hash of every other file, and
# it lists them all for the offline copy.
files=$(cd "$site" && find . -type f ! -name sw.js | sed 's|^\./||' | LC_ALL=C sort)
version=$(cd "$site" && sha256sum $files | sha256sum | cut -c1-16)
list=$(for f in $files; do printf "'%s', " "$f"; done)
sed -e "s|'@VERSION@'|'$version'|" -e "s|'@FILES@'|${list%, }|" platform/web/page/sw.js >"$site/sw.js"
echo "$root/$site/index.html ($(du -cb $(find "$site" -type f) | tail -1 | cut -f1) bytes)"
