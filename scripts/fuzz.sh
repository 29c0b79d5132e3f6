#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan+UBSan and runs each for
# a fixed time (FUZZ_SECONDS, default 60), starting from its seed corpus.
# New inputs that reach new code are kept in build-fuzz/corpus/NAME.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test
seconds=${FUZZ_SECONDS:-60}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZVENOCAL_FUZZ=ON -DZVENOCAL_SANITIZE=ON -DZVENOCAL_BENCH=OFF -DZVENOCAL_WERROR=ON >/dev/null
for src in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  cmake --build build-fuzz --target "$name"
  mkdir -p "build-fuzz/corpus/$name"
  echo "== $name: $seconds s"
  "build-fuzz/tests/fuzz/$name" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    "build-fuzz/corpus/$name" "tests/fuzz/corpus/$name"
done
