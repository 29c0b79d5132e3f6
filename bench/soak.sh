#!/usr/bin/env bash
# The long soak run: 10^5 passes of mixed valid and unusable lines through
# redirected input in one run of the calculator, every output line checked
# against the model in tests/e2e/soak_e2e_test.cpp, and the peak resident set
# compared with that of a 10^3-pass run.
#
#   bench/soak.sh [build-dir]
#
# Settings from the environment: SOAK_PASSES (100000), SOAK_SEED (a fixed
# default; give another to vary the cases), SOAK_ROUNDS (1: how many seeds in
# a row, counting up from SOAK_SEED).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
passes=${SOAK_PASSES:-100000}
seed=${SOAK_SEED:-20240611}
rounds=${SOAK_ROUNDS:-1}

cmake --build "$build" --target zvenocal soak_e2e_test
test_exe=$build/tests/e2e/soak_e2e_test

status=0
for ((i = 0; i < rounds; i++)); do
  echo "soak: $passes passes, seed $((seed + i))"
  SOAK_PASSES=$passes SOAK_SEED=$((seed + i)) "$test_exe" --gtest_filter='Soak.LongRunMemoryStaysFlat' || status=1
done
exit $status
