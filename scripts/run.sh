#!/usr/bin/env bash
# Builds the calculator and runs it in this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZVENOCAL_TESTS=OFF -DZVENOCAL_BENCH=OFF -DZVENOCAL_STATIC_LIBC=ON >/dev/null
cmake --build build --target zvenocal
exec build/zvenocal
