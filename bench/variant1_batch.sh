#!/usr/bin/env bash
# Whole runs of the calculator on a batch of variant-1 passes through
# redirected input, timed against a plain C floor (reference_variant1.c) that
# reads the same stream and prints the same three result rows.
#
#   bench/variant1_batch.sh [path/to/zvenocal]
#
# Settings from the environment: PASSES (100000), REPS (5), CC (cc),
# WORK (a fresh temporary directory, removed afterwards), SEED (20240611).
# Prints the median wall, user and system times, the median peak resident set,
# and the ratio of the medians.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../build/zvenocal}
passes=${PASSES:-100000}
reps=${REPS:-5}
cc=${CC:-cc}
seed=${SEED:-20240611}

if [[ ! -x $program ]]; then
  echo "no calculator at $program: build it first (ninja -C build zvenocal)" >&2
  exit 2
fi
if [[ ! -x /usr/bin/time ]]; then
  echo "/usr/bin/time is needed (Debian package time)" >&2
  exit 2
fi

if [[ -n ${WORK:-} ]]; then
  work=$WORK
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

"$cc" -O2 -std=c99 -Wall -Wextra -o "$work/reference_variant1" "$here/reference_variant1.c" -lm

# Valid variant-1 inputs: R1, R2 in 1..5000 ohm, Q above the least the
# resistances allow, F in 1.8..30 MHz; "y" between passes, "n" and "q" at the end.
awk -v n="$passes" -v seed="$seed" 'BEGIN {
  srand(seed)
  printf "1\r\n"
  for (i = 0; i < n; i++) {
    if (i) printf "y\r\n"
    r1 = 1 + rand() * 4999; r2 = 1 + rand() * 4999
    q = (r2 > r1 ? sqrt(r2 / r1 - 1) : 0) + 0.01 + rand() * 30
    printf "%.2f\r\n%.2f\r\n%.3f\r\n%.4f\r\n", r1, r2, q, 1.8 + rand() * 28.2
  }
  printf "n\r\nq\r\n"
}' >"$work/input"

# One timed run: appends "wall user system peak_kb" to the named file.
timed_run() {
  local name=$1 exe=$2
  LC_ALL=C /usr/bin/time -v -o "$work/time.txt" "$exe" <"$work/input" >"$work/out.$name" || {
    echo "$name failed; see $work/time.txt" >&2
    exit 1
  }
  local rows
  rows=$(LC_ALL=C grep -ac '^   L1=' "$work/out.$name" || true)
  if [[ $rows -ne $passes ]]; then
    echo "$name printed $rows L1 rows for $passes passes" >&2
    exit 1
  fi
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
    /User time/ { u = $2 }
    /System time/ { s = $2 }
    /Maximum resident set size/ { m = $2 }
    END { printf "%.3f %.3f %.3f %d\n", w, u, s, m }' "$work/time.txt" >>"$work/times.$name"
}

median() {  # column number, file
  sort -n -k"$1,$1" "$2" | awk -v c="$1" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

: >"$work/times.program"
: >"$work/times.reference"
# Alternating runs, so that a change in the machine's load touches both alike.
for ((r = 0; r < reps; r++)); do
  timed_run program "$program"
  timed_run reference "$work/reference_variant1"
done

echo "variant 1, $passes passes, $reps runs each (medians)"
printf '%-10s %9s %9s %9s %12s\n' "" "wall s" "user s" "sys s" "peak RSS KB"
for name in program reference; do
  printf '%-10s %9s %9s %9s %12s\n' "$name" "$(median 1 "$work/times.$name")" "$(median 2 "$work/times.$name")" \
    "$(median 3 "$work/times.$name")" "$(median 4 "$work/times.$name")"
done
awk -v p="$(median 1 "$work/times.program")" -v r="$(median 1 "$work/times.reference")" \
  'BEGIN { if (r > 0) printf "ratio program / reference (wall): %.2f\n", p / r; else print "ratio: reference too fast to time; raise PASSES" }'
echo "per pass: program $(awk -v p="$(median 1 "$work/times.program")" -v n="$passes" 'BEGIN { printf "%.2f", p / n * 1e6 }') us"
