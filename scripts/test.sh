#!/usr/bin/env bash
# Builds the project (benchmarks included, so they keep building) and runs every test suite.
# BUILD_DIR and CMAKE_ARGS select another build (the sanitizer build uses them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=${BUILD_DIR:-build}
# The system GL libraries leak at exit; the sanitizer build ignores only those.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
cmake -S . -B "$build" -DTRELLIS_BENCH=ON ${CMAKE_ARGS:-}
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 300
