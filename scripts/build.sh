#!/usr/bin/env bash
# Configures (once) and builds the project in ./build with Ninja.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${TOVEL_BUILD_DIR:-$here/build}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" -j "$(nproc)"
