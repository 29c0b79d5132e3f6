#!/usr/bin/env bash
# Whole runs of the calculator on a batch of passes through redirected input,
# for each variant and locale, timed against a plain C floor that reads the
# same stream and prints the same result rows (reference_variant1.c,
# reference_variant2.c).
#
#   bench/batch.sh [path/to/zvenocal]
#
# Settings from the environment: PASSES (100000), REPS (5), CC (cc),
# VARIANTS ("1 2"), LOCALES ("C C.UTF-8"), WORK (a fresh temporary directory,
# removed afterwards), SEED (20240611), OUTPUT ("file": each timed run writes
# a file in WORK, whose result rows are checked; "null": the timed runs write
# to /dev/null, after one untimed run of each is checked, so that the figures
# leave out the file system's cost of storing the bytes).
# Prints, for each variant and locale, the median wall, user and system
# times, the median peak resident set, the ratios of the medians (wall, and
# user + system), and the bytes each wrote: the reference writes no menu,
# prompts or echo, about an eighth of the program's bytes, so on a file
# system the kernel's share of storing them weighs on the program's wall time
# alone.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../build/zvenocal}
passes=${PASSES:-100000}
reps=${REPS:-5}
cc=${CC:-cc}
seed=${SEED:-20240611}
variants=${VARIANTS:-1 2}
locales=${LOCALES:-C C.UTF-8}
output=${OUTPUT:-file}
if [[ $output != file && $output != null ]]; then
  echo "OUTPUT is file or null" >&2
  exit 2
fi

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

for v in $variants; do
  "$cc" -O2 -std=c99 -Wall -Wextra -o "$work/reference_variant$v" "$here/reference_variant$v.c" -lm
done

# Variant 1: R1, R2 in 1..5000 ohm, Q above the least the resistances allow,
# F in 1.8..30 MHz.
# Variant 2: the same resistances and frequencies, C below the most they allow
# (the root's argument stays positive for both inductances).
# "y" between passes, "n" and "q" at the end.
make_input() {  # variant, file
  awk -v variant="$1" -v n="$passes" -v seed="$seed" 'BEGIN {
    srand(seed)
    printf "%d\r\n", variant
    for (i = 0; i < n; i++) {
      if (i) printf "y\r\n"
      r1 = 1 + rand() * 4999; r2 = 1 + rand() * 4999; f = 1.8 + rand() * 28.2
      if (variant == 1) {
        q = (r2 > r1 ? sqrt(r2 / r1 - 1) : 0) + 0.01 + rand() * 30
        printf "%.2f\r\n%.2f\r\n%.3f\r\n%.4f\r\n", r1, r2, q, f
      } else {
        most = 1e12 / (6.2852 * f * 1e6 * sqrt(r1 * r2))
        printf "%.3f\r\n%.2f\r\n%.2f\r\n%.4f\r\n", most * (0.01 + 0.97 * rand()), r1, r2, f
      }
    }
    printf "n\r\nq\r\n"
  }' >"$2"
}

# The result rows a run wrote: one L1 row a pass.
check_rows() {  # name, rows pattern
  local rows
  rows=$(LC_ALL=C grep -ac "$2" "$work/out.$1" || true)
  if [[ $rows -ne $passes ]]; then
    echo "$1 printed $rows L1 rows for $passes passes" >&2
    exit 1
  fi
}

# One timed run: appends "wall user system peak_kb" to the named file. The
# wall time comes from the shell's clock in microseconds, since the time
# program's is given to hundredths.
timed_run() {  # name, locale, input, rows pattern, command...
  local name=$1 locale=$2 input=$3 pattern=$4
  shift 4
  local to="$work/out.$name"
  [[ $output == null ]] && to=/dev/null
  # The last run's file goes before the clock starts: freeing its pages is
  # the harness's work, and the program's file is several times the larger.
  [[ $output == null ]] || rm -f "$to"
  local start=$EPOCHREALTIME
  LC_ALL=$locale /usr/bin/time -v -o "$work/time.txt" "$@" <"$input" >"$to" || {
    echo "$name failed; see $work/time.txt" >&2
    exit 1
  }
  local end=$EPOCHREALTIME
  [[ $output == null ]] || check_rows "$name" "$pattern"
  awk -F': ' -v w="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" '
    /User time/ { u = $2 }
    /System time/ { s = $2 }
    /Maximum resident set size/ { m = $2 }
    END { printf "%.4f %.3f %.3f %d\n", w, u, s, m }' "$work/time.txt" >>"$work/times.$name"
}

median() {  # column number, file
  sort -n -k"$1,$1" "$2" | awk -v c="$1" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

for v in $variants; do
  make_input "$v" "$work/input$v"
  if [[ $v == 1 ]]; then pattern='^   L1='; else pattern='^L1='; fi
  for locale in $locales; do
    if [[ $locale == *UTF-8* || $locale == *utf8* ]]; then charset=utf8; else charset=cp866; fi
    : >"$work/times.program"
    : >"$work/times.reference"
    if [[ $output == null ]]; then
      # Checked once, untimed; the timed runs' bytes go to /dev/null.
      LC_ALL=$locale "$program" <"$work/input$v" >"$work/out.program"
      LC_ALL=$locale "$work/reference_variant$v" "$charset" <"$work/input$v" >"$work/out.reference"
      check_rows program "$pattern"
      check_rows reference "$pattern"
    fi
    # Alternating runs, so that a change in the machine's load touches both alike.
    for ((r = 0; r < reps; r++)); do
      timed_run program "$locale" "$work/input$v" "$pattern" "$program"
      timed_run reference "$locale" "$work/input$v" "$pattern" "$work/reference_variant$v" "$charset"
    done

    echo "variant $v, LC_ALL=$locale, $passes passes, $reps runs each (medians), output to $([[ $output == null ]] && echo /dev/null || echo a file)"
    printf '%-10s %9s %9s %9s %12s\n' "" "wall s" "user s" "sys s" "peak RSS KB"
    for name in program reference; do
      printf '%-10s %9s %9s %9s %12s\n' "$name" "$(median 1 "$work/times.$name")" "$(median 2 "$work/times.$name")" \
        "$(median 3 "$work/times.$name")" "$(median 4 "$work/times.$name")"
    done
    awk -v p="$(median 1 "$work/times.program")" -v r="$(median 1 "$work/times.reference")" \
      'BEGIN { if (r > 0) printf "ratio program / reference (wall): %.2f\n", p / r; else print "ratio: reference too fast to time; raise PASSES" }'
    awk -v pu="$(median 2 "$work/times.program")" -v ps="$(median 3 "$work/times.program")" \
      -v ru="$(median 2 "$work/times.reference")" -v rs="$(median 3 "$work/times.reference")" \
      'BEGIN { if (ru + rs > 0) printf "ratio program / reference (user + system): %.2f\n", (pu + ps) / (ru + rs) }'
    # The program writes its menu, prompts and the echo of every answer too,
    # which the reference leaves out; storing those bytes is system time.
    echo "bytes written: program $(stat -c %s "$work/out.program"), reference $(stat -c %s "$work/out.reference")"
    echo "per pass: program $(awk -v p="$(median 1 "$work/times.program")" -v n="$passes" 'BEGIN { printf "%.3f", p / n * 1e6 }') us"
    echo
  done
done
