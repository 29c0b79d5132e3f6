#!/usr/bin/env bash
# The key tables stand in docs/keys.md alone: README.md links to them and
# holds no copy of their rows, every link into docs/keys.md names a heading
# that is there, and every row of a table has as many cells as its header (a
# column added to the header is added to every row). Each check is also run
# on a planted fault, which it must catch.
# Usage: key_table_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
readme="$source_dir/README.md"
keys="$source_dir/docs/keys.md"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

# The rows of the tables of a Markdown file, one a line.
table_rows() { grep -E '^[[:space:]]*\|' "$1"; }

# no_copy README KEYS: README holds no row of KEYS's tables and no table
# headed as a key table is.
no_copy() {
  local status=0 row
  while IFS= read -r row; do
    [[ "$row" == *[![:space:]\|-]* ]] || continue  # separator rows are alike everywhere
    if grep -qxF -- "$row" "$1"; then
      echo "$1 copies a key-table row: $row"
      status=1
    fi
  done < <(table_rows "$2")
  if table_rows "$1" | grep -qE '^[[:space:]]*\|[[:space:]]*PC (key|combination)[[:space:]]*\|'; then
    echo "$1 holds a key table of its own"
    status=1
  fi
  return $status
}

# The anchor of a heading as Markdown renderers make it: lower case, no
# punctuation but - and _, blanks as -.
anchors() {
  sed -n 's/^#\{1,6\}[[:space:]]\{1,\}//p' "$1" | tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

# links README KEYS: README links to KEYS, and every anchor it names is a
# heading of KEYS.
links() {
  local status=0 anchor
  if ! grep -qF '](docs/keys.md' "$1"; then
    echo "$1 has no link to docs/keys.md"
    status=1
  fi
  while IFS= read -r anchor; do
    if ! anchors "$2" | grep -qxF -- "$anchor"; then
      echo "$1 links to docs/keys.md#$anchor, which is no heading there"
      status=1
    fi
  done < <(grep -oE '\]\(docs/keys\.md#[^)]*\)' "$1" | sed 's/^](docs\/keys\.md#//; s/)$//')
  return $status
}

# cells KEYS: every row of each table has as many cells as the table's header
# (a \| inside a cell is no border).
cells() {
  awk '
    function count(line,   n) { gsub(/\\\|/, "", line); n = gsub(/\|/, "", line); return n }
    /^[[:space:]]*\|/ {
      if (!in_table) { in_table = 1; want = count($0); header = FNR; next }
      if (count($0) != want) { printf "%s:%d: %d borders, the header (line %d) has %d\n", FILENAME, FNR, count($0), header, want; bad = 1 }
      next
    }
    { in_table = 0 }
    END { exit bad }
  ' "$1"
}

check() {
  if ! eval "$2"; then
    echo "FAIL: $1"
    failures=$((failures + 1))
  fi
}

check "README.md holds no copy of the key tables" 'no_copy "$readme" "$keys"'
check "README.md's links into docs/keys.md lead to its headings" 'links "$readme" "$keys"'
check "every key-table row has the header's cells" 'cells "$keys"'

# Planted faults: each must be caught.
row=$(table_rows "$keys" | sed -n 3p)
{ cat "$readme"; echo; echo "$row"; } >"$tmp/copied.md"
check "a row copied into the README is caught" '! no_copy "$tmp/copied.md" "$keys" >/dev/null'
{ cat "$readme"; echo; echo '| PC key | what it does |'; } >"$tmp/own_table.md"
check "a key table of the README's own is caught" '! no_copy "$tmp/own_table.md" "$keys" >/dev/null'
sed 's/(docs\/keys\.md#editing-a-line)/(docs\/keys.md#editing-lines)/' "$readme" >"$tmp/bad_anchor.md"
check "a link to a heading that is not there is caught" \
  '! cmp -s "$readme" "$tmp/bad_anchor.md" && ! links "$tmp/bad_anchor.md" "$keys" >/dev/null'
sed 's/docs\/keys\.md/docs\/key.md/g' "$readme" >"$tmp/no_link.md"
check "a README without the link is caught" '! links "$tmp/no_link.md" "$keys" >/dev/null'
# A column added to the header and the separator but not to one row.
awk '/^\| PC key \|/ { print $0 " st |"; getline; print $0 "---|"; getline; print; next } { print }' \
  "$keys" >"$tmp/column.md"
check "a row without the added column is caught" '! cells "$tmp/column.md" >/dev/null'

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
