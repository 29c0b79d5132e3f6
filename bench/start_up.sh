#!/usr/bin/env bash
# Start-up time and peak resident set of whole runs of the calculator,
# started directly and in turn with /bin/true as the yardstick, for each
# locale and each input: an empty input (the program ends at its first
# prompt) and "q" at the menu. The wall and CPU times are given as the ratio
# of the medians to /bin/true's; the peak resident set in KB, as the kernel
# counts it for the finished child (what /usr/bin/time -v reports).
#
#   bench/start_up.sh [path/to/zvenocal]
#
# Settings from the environment: RUNS (200), CC (cc), LOCALES ("C C.UTF-8"),
# WORK (a fresh temporary directory, removed afterwards).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../build/zvenocal}
runs=${RUNS:-200}
cc=${CC:-cc}
locales=${LOCALES:-C C.UTF-8}

if [[ ! -x $program ]]; then
  echo "no calculator at $program: build it first (ninja -C build zvenocal)" >&2
  exit 2
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

if [[ -n ${WORK:-} ]]; then
  work=$WORK
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# Linked statically where the C library allows it: a child's peak counts the
# starting process's own until the exec, and a small starter keeps that low.
"$cc" -O2 -std=c99 -Wall -Wextra -static -o "$work/start_up_timer" "$here/start_up_timer.c" 2>/dev/null ||
  "$cc" -O2 -std=c99 -Wall -Wextra -o "$work/start_up_timer" "$here/start_up_timer.c"
: >"$work/empty"
printf 'q\r\n' >"$work/quit"

# Each shared library the loader maps adds to both figures.
if command -v objdump >/dev/null; then
  echo "shared libraries: $(objdump -p "$program" | awk '$1 == "NEEDED" { printf "%s ", $2 }')"
fi
for locale in $locales; do
  for input in empty quit; do
    echo "== LC_ALL=$locale, input: $input; A: $program, B: /bin/true"
    LC_ALL=$locale "$work/start_up_timer" "$runs" "$work/$input" "$program" /bin/true
  done
done
