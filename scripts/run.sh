#!/usr/bin/env bash
# Builds the project and runs the newest runnable program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build
cmake --build build -j"$(nproc)"
if [ -x build/demo/trellis-demo ]; then
    cd build/game && exec ../demo/trellis-demo "$@"
fi
exec build/tools/aistool --help
