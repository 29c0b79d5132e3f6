#!/usr/bin/env bash
# The expressions of cmake/skip_reports.cmake, as ctest applies them: a
# GoogleTest program or a node --test file whose cases were all skipped shows
# as Skipped; one in which a case failed shows as Failed, even with skipped
# cases beside it; one in which a case passed shows as Passed.
# Usage: skip_reports_test.sh CMAKE CTEST SOURCE_DIR CXX_COMPILER
# Exits 77 (skipped) when the small project cannot be built here.
set -uo pipefail
cmake=$1
ctest=$2
source_dir=$3
cxx=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
node=$(command -v node || true)

mkdir -p "$tmp/src"
cat >"$tmp/src/cases.cpp" <<'CPP'
#include <gtest/gtest.h>
TEST(Cases, SkipA) { GTEST_SKIP() << "not here"; }
TEST(Cases, SkipB) { GTEST_SKIP() << "not here"; }
TEST(Cases, Pass) { SUCCEED(); }
TEST(Cases, Fail) { FAIL() << "a failure"; }
CPP
cat >"$tmp/src/cases.mjs" <<'MJS'
import test from 'node:test';
const kind = process.env.CASE;
test('skipped', { skip: 'not here' }, () => {});
test('skipped or not', { skip: kind === 'skip' ? 'not here' : false }, () => {
  if (kind === 'fail') throw new Error('a failure');
});
MJS
# name | the program's arguments or the file's CASE | what ctest must say
gtest_cases=(
  "gtest_all_skipped|--gtest_filter=Cases.Skip*|Skipped"
  "gtest_one_skipped|--gtest_filter=Cases.SkipA|Skipped"
  "gtest_skipped_and_failed|--gtest_filter=Cases.Skip*:Cases.Fail|Failed"
  "gtest_skipped_and_passed|--gtest_filter=Cases.Skip*:Cases.Pass|Passed"
  "gtest_failed|--gtest_filter=Cases.Fail|Failed"
)
tap_cases=(
  "tap_all_skipped|skip|Skipped"
  "tap_skipped_and_failed|fail|Failed"
  "tap_skipped_and_passed|pass|Passed"
)
{
  echo "cmake_minimum_required(VERSION 3.20)"
  echo "project(skips CXX)"
  echo "find_package(GTest REQUIRED)"
  echo "include(\"$source_dir/cmake/skip_reports.cmake\")"
  echo "enable_testing()"
  echo "add_executable(cases cases.cpp)"
  echo "target_link_libraries(cases PRIVATE GTest::gtest GTest::gtest_main)"
  for c in "${gtest_cases[@]}"; do
    IFS='|' read -r name args _ <<<"$c"
    echo "add_test(NAME $name COMMAND cases $args)"
    echo "set_tests_properties($name PROPERTIES SKIP_REGULAR_EXPRESSION \"\${ZVENOCAL_GTEST_ALL_SKIPPED}\")"
  done
  if [[ -n $node ]]; then
    for c in "${tap_cases[@]}"; do
      IFS='|' read -r name kind _ <<<"$c"
      echo "add_test(NAME $name COMMAND \"$node\" --test --test-reporter=tap \${CMAKE_CURRENT_SOURCE_DIR}/cases.mjs)"
      echo "set_tests_properties($name PROPERTIES ENVIRONMENT CASE=$kind"
      echo "  SKIP_REGULAR_EXPRESSION \"\${ZVENOCAL_TAP_ALL_SKIPPED}\")"
    done
  fi
} >"$tmp/src/CMakeLists.txt"

if ! "$cmake" -S "$tmp/src" -B "$tmp/build" -DCMAKE_CXX_COMPILER="$cxx" >"$tmp/log" 2>&1 ||
  ! "$cmake" --build "$tmp/build" >>"$tmp/log" 2>&1; then
  cat "$tmp/log"
  echo "SKIPPED: the small GoogleTest project does not build here"
  exit 77
fi
"$ctest" --test-dir "$tmp/build" >"$tmp/ctest.out" 2>&1

failures=0
expect() {
  local line
  line=$(grep -E "Test +#[0-9]+: $1 " "$tmp/ctest.out")
  if [[ $2 == Passed && $line == *" Passed "* ]] || [[ $2 != Passed && $line == *"***$2 "* ]]; then
    return
  fi
  echo "FAIL: $1 should be $2: $line"
  failures=$((failures + 1))
}
for c in "${gtest_cases[@]}"; do
  IFS='|' read -r name _ want <<<"$c"
  expect "$name" "$want"
done
if [[ -n $node ]]; then
  for c in "${tap_cases[@]}"; do
    IFS='|' read -r name _ want <<<"$c"
    expect "$name" "$want"
  done
else
  echo "SKIPPED: the node --test cases (no node on this machine)"
fi
((failures == 0)) || cat "$tmp/ctest.out"
((failures == 0)) && echo "all cases pass"
exit $((failures > 0))
