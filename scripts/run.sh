#!/usr/bin/env bash
# Builds the project and runs the demo on the bureaux level, in the game folder build/game.
# With a display it opens the demo's window (arguments go to trellis-demo). Without one it plays
# the scripted tour headless: every soldier is sent to each of its areas through clicks on its
# panel; the run exits 0 when the tour is over and leaves its last frame in build/game/tour.png.
# BUILD_DIR selects another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build"
cmake --build "$build" -j"$(nproc)"
cd "$build/game"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec ../demo/trellis-demo "$@"
fi
echo "No display: the headless tour (80 s of the demo, under a minute), screenshot in $PWD/tour.png"
../demo/trellis-demo --headless --script tour.txt --screenshot tour.png "$@"
echo "Tour complete: $PWD/tour.png"
